#!/usr/bin/env bash
# Builds Wendo with its tests and the Windows services' mingw tree, and runs
# every test (C++ under CTest, pages, end to end, the package made from this
# build, the Windows services under Wine); meanwhile builds the C++ unit tests
# and the app again with AddressSanitizer and UndefinedBehaviorSanitizer (the
# app for the quit test), and the threaded suites with ThreadSanitizer, and
# then runs those: four builds. Installs what it needs first. Exits non-zero
# if any part failed.
# A tool missing at configure, a daemon that does not start or a test list
# that comes out empty is a failure here; every test that skipped is listed
# with its reason at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# How long each step took, printed at the end (the README gives the total).
times=()
step_start=$SECONDS
step_done() { times+=("$1 $((SECONDS - step_start)) s"); step_start=$SECONDS; }
tools/deps.sh test
step_done "install"
build=${WENDO_TEST_BUILD:-$root/build-test}
# Line tables are all a failing test's backtrace needs; full debug information
# costs a quarter of the compile time.
config=(-DWENDO_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWENDO_REQUIRE_TEST_TOOLS=ON
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
# The sanitizers' own advice, -O1: reports stay exact and the builds take
# half as long as at -O2.
sanitized=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
if command -v ccache >/dev/null; then
  config+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
failed=()
ctest_run() { ctest --output-on-failure --no-tests=error -j2 --timeout 900 --output-junit "$PWD/junit.xml" "$@"; }

# The skips of one build, from CTest's JUnit log: tests CTest did not run and
# each GoogleTest "[  SKIPPED ]" and node "# SKIP" / "# TODO" in their output.
skips() {
  [ -f "$1/junit.xml" ] || return 0
  python3 - "$1/junit.xml" <<'PY'
import re, sys, xml.etree.ElementTree as ET
for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    name, out = case.get("name"), case.findtext("system-out") or ""
    skipped = case.find("skipped")
    if skipped is not None and "SKIP_REGULAR_EXPRESSION" not in (skipped.get("message") or ""):
        print(f"  {name}: not run ({skipped.get('message')})")
    lines = out.splitlines()
    for i, line in enumerate(lines):
        skip = re.match(r"\[  SKIPPED \] (\S+) \(\d+ ms\)$", line)
        if skip:
            test = skip.group(1)
            start = max((j for j in range(i) if lines[j] == f"[ RUN      ] {test}"), default=i)
            why = [l for l in lines[start + 1:i] if l.strip() and not l.endswith(": Skipped")]
            print(f"  {name}: skipped: {' / '.join(why) or 'no reason given'}")
        elif re.search(r"# (SKIP|TODO)\b", line, re.I) and not re.match(r"# (skipped|todo) \d+$", line):
            print(f"  {name}: {line.strip()}")
PY
}

cmake -S . -B "$build" "${config[@]}" -DWENDO_TEST_HOOKS=ON >/dev/null
cmake --build "$build" -j2
step_done "test build"
# Sanitizer builds hold the C++ unit tests (see WENDO_SANITIZE); the
# address one also the hooked app, for e2e_clean_quit. They compile at the
# lowest priority while the test build's tests run: those wait on windows,
# pages and timers much of the time and take the processor back whenever
# they need it.
threaded=(core_tests commit_order_tests delivery_tests commands_tests calendar_sync_tests)
cmake -S . -B "$build-asan" "${config[@]}" "${sanitized[@]}" -DWENDO_SANITIZE=address,undefined -DWENDO_TEST_HOOKS=ON >/dev/null
cmake -S . -B "$build-tsan" "${config[@]}" "${sanitized[@]}" -DWENDO_SANITIZE=thread >/dev/null
sanitizer_log="$build-sanitizer-builds.log"
(nice -n 19 cmake --build "$build-asan" -j2 && nice -n 19 cmake --build "$build-tsan" -j2 --target "${threaded[@]}") \
  >"$sanitizer_log" 2>&1 &
sanitizer_builds=$!
trap 'kill "$sanitizer_builds" 2>/dev/null || true' EXIT

(cd "$build" && ctest_run) || failed+=(tests)
step_done "tests, with the sanitizer builds beside them"
if ! wait "$sanitizer_builds"; then
  tail -n 80 "$sanitizer_log" >&2
  echo "wendo: a sanitizer build failed; its whole log is $sanitizer_log" >&2
  exit 1
fi
step_done "the rest of the sanitizer builds"

(cd "$build-asan" && ctest_run) || failed+=(address,undefined)
step_done "address,undefined tests"
(cd "$build-tsan" && ctest_run -L threaded) || failed+=(thread)
step_done "thread tests"

for b in "$build" "$build-asan" "$build-tsan"; do
  listed=$(skips "$b")
  [ -z "$listed" ] || printf 'wendo: skipped in %s:\n%s\n' "$b" "$listed"
done

printf 'wendo: %s\n' "${times[@]}" "in all $SECONDS s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "wendo: tests failed: ${failed[*]}" >&2
  exit 1
fi
