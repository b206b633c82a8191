#!/usr/bin/env bash
# Builds the Debian packages build/wendo_<version>_amd64.deb and
# build/wendo-eds_<version>_amd64.deb (the desktop calendars module) from the
# install rules: a release build without tests, dependencies computed from
# the program's libraries by dpkg-shlibdeps.
# Usage: tools/package.sh [build folder]
# Given a build folder made already (the test command's), packages that build
# as it is instead, into that folder: the installed `wendo` never has the
# test hooks, whatever the build's options.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ $# -gt 0 ]; then
  build=$(cd "$1" && pwd)
  [ -f "$build/CPackConfig.cmake" ] || { echo "wendo: $build is not a configured build of Wendo" >&2; exit 1; }
else
  tools/deps.sh run
  build=${WENDO_PACKAGE_BUILD:-$root/build}
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DWENDO_TESTS=OFF -DWENDO_TEST_HOOKS=OFF \
    -DWENDO_INSTALLED_BY_PACKAGE=ON "${launcher[@]}" >/dev/null
  cmake --build "$build" -j2
fi
rm -f "$build"/wendo_*.deb "$build"/wendo-eds_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/wendo_*_amd64.deb "$build"/wendo-eds_*_amd64.deb
