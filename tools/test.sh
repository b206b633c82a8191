#!/usr/bin/env bash
# Builds Wendo with its tests and runs every test (C++ under CTest, pages,
# end to end, the package made from this build, the Windows services in a
# mingw build under Wine), then builds the C++ unit tests and the app again
# with AddressSanitizer and UndefinedBehaviorSanitizer (the app for the quit
# test), and the threaded suites with ThreadSanitizer, and runs those: four
# builds. Installs what it needs first. Exits non-zero if any part failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/deps.sh test
build=${WENDO_TEST_BUILD:-$root/build-test}
config=(-DWENDO_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
if command -v ccache >/dev/null; then
  config+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
failed=()

cmake -S . -B "$build" "${config[@]}" -DWENDO_TEST_HOOKS=ON >/dev/null
cmake --build "$build" -j2
(cd "$build" && ctest --output-on-failure -j2 --timeout 900) || failed+=(tests)

# Sanitizer builds hold the C++ unit tests (see WENDO_SANITIZE); this one
# also the hooked app, for e2e_clean_quit.
cmake -S . -B "$build-asan" "${config[@]}" -DWENDO_SANITIZE=address,undefined -DWENDO_TEST_HOOKS=ON >/dev/null
cmake --build "$build-asan" -j2
(cd "$build-asan" && ctest --output-on-failure -j2 --timeout 900) || failed+=(address,undefined)

threaded=(core_tests commit_order_tests delivery_tests commands_tests calendar_sync_tests)
cmake -S . -B "$build-tsan" "${config[@]}" -DWENDO_SANITIZE=thread >/dev/null
cmake --build "$build-tsan" -j2 --target "${threaded[@]}"
(cd "$build-tsan" && ctest --output-on-failure -j2 --timeout 900 -L threaded) || failed+=(thread)

if [ ${#failed[@]} -gt 0 ]; then
  echo "wendo: tests failed: ${failed[*]}" >&2
  exit 1
fi
