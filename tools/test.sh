#!/usr/bin/env bash
# Builds Wendo with its tests and runs every test (C++ under CTest, pages,
# end to end). Installs what it needs first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/deps.sh test
build=${WENDO_TEST_BUILD:-$root/build-test}
cmake -S . -B "$build" -DWENDO_TESTS=ON -DWENDO_TEST_HOOKS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2
cd "$build"
ctest --output-on-failure -j2 --timeout 900
