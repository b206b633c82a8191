#!/usr/bin/env bash
# Cross-builds the Windows tree with mingw-w64 and runs its tests under Wine:
# run_under_wine.sh SOURCE_DIR BUILD_DIR. The Wine prefix is a fresh temporary
# folder, and its wineserver is stopped at the end whatever happens.
set -euo pipefail
src=$1
build=$2
start=$(date +%s)

cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$src/tools/toolchain-mingw64.cmake" \
      -DWENDO_BACKEND=windows -DWENDO_TESTS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2
built=$(date +%s)

export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/wendo-wine-XXXXXX)
export WINEDEBUG=-all
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1
wineserver -w

status=0
(cd "$build" && ctest --output-on-failure --no-tests=error) || status=$?
end=$(date +%s)
echo "windows: build $((built - start)) s, Wine prefix and tests $((end - built)) s"
exit $status
