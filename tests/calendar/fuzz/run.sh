#!/usr/bin/env bash
# Builds the calendar fuzz targets with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a while:
#   tests/calendar/fuzz/run.sh [seconds per target, default 300]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
seconds=${1:-300}
build=${WENDO_FUZZ_BUILD:-$root/build-fuzz}
flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g -O1"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DWENDO_TESTS=ON -DWENDO_CALENDAR_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$build" -j2 --target fuzz_read_calendar fuzz_rule fuzz_link
for target in read_calendar rule link; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  cp -n "$root/tests/calendar/fuzz/seeds/$target/"* "$corpus/" 2>/dev/null || true
  echo "wendo: fuzzing $target for $seconds s"
  (cd "$build" && "./tests/calendar/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
     -timeout=10 -print_final_stats=1 "$corpus")
done
