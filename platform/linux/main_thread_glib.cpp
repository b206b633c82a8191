#include "platform/linux/main_thread_glib.h"

#include <glib.h>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define WENDO_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(WENDO_TSAN)
#include <sanitizer/tsan_interface.h>
// GLib's locks are futexes that ThreadSanitizer does not see: without these
// two marks every function handed to the main thread reads as a data race.
#define WENDO_HAND_OVER(p) __tsan_release(p)
#define WENDO_TAKE_OVER(p) __tsan_acquire(p)
#else
#define WENDO_HAND_OVER(p) ((void)(p))
#define WENDO_TAKE_OVER(p) ((void)(p))
#endif

namespace wendo {

void run_on_main(std::function<void()> fn) {
    auto* heap = new std::function<void()>(std::move(fn));
    WENDO_HAND_OVER(heap);
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            WENDO_TAKE_OVER(p);
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace wendo
