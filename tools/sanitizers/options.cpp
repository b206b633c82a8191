// Default options of the sanitizer runtimes for the test programs; the
// environment (ASAN_OPTIONS, TSAN_OPTIONS, ...) still overrides them.
// Suppressions are only for faults inside libraries; each is explained in
// its file.

#define WENDO_EXPORT extern "C" __attribute__((visibility("default"), used))

WENDO_EXPORT const char* __asan_default_options() {
    return "detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1";
}
WENDO_EXPORT const char* __lsan_default_options() { return "suppressions=" WENDO_SANITIZER_DIR "/lsan.supp"; }
WENDO_EXPORT const char* __ubsan_default_options() { return "print_stacktrace=1"; }
WENDO_EXPORT const char* __tsan_default_options() {
    return "second_deadlock_stack=1:suppressions=" WENDO_SANITIZER_DIR "/tsan.supp";
}
