#!/usr/bin/env bash
# tools/package.sh makes wendo_<version>_amd64.deb and wendo-eds_<version>_amd64.deb
# (the desktop calendars module) from a build, here the
# test build (hooked app and tests beside the program): the install layout and
# nothing else (no tests, no test hooks), dependencies computed from the
# program's libraries, and no error from lintian.
# Usage: package.sh <build dir>
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
fail() { echo "FAIL: $*"; exit 1; }

"$root/tools/package.sh" "$build"
version=$(sed -n 's/^project(wendo VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
deb="$build/wendo_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $deb"

listing() { dpkg-deb -c "$1" | awk '{print $6}' | grep -v '/$' | sed 's|^\./||' | sort; }
same_files() { # <deb> <expected list>
  local files; files=$(listing "$1")
  [ "$files" = "$2" ] || fail "$(basename "$1") holds other files:
$(diff <(echo "$2") <(echo "$files"))"
}
same_files "$deb" "$( {
  echo usr/bin/wendo
  echo usr/share/applications/app.wendo.desktop.desktop
  echo usr/share/metainfo/app.wendo.desktop.metainfo.xml
  echo usr/share/icons/hicolor/scalable/apps/app.wendo.desktop.svg
  for s in 16 22 24 32 48 64 128 256; do echo "usr/share/icons/hicolor/${s}x${s}/apps/app.wendo.desktop.png"; done
  grep -v '^#' "$root/po/LINGUAS" | while read -r lang; do echo "usr/share/locale/$lang/LC_MESSAGES/wendo.mo"; done
  echo usr/share/doc/wendo/copyright
  echo usr/share/doc/wendo/changelog.gz
} | sort)"

# The desktop calendars module is a package of its own: only it depends on
# libecal, and it goes with this very wendo.
eds="$build/wendo-eds_${version}_amd64.deb"
[ -f "$eds" ] || fail "no $eds"
same_files "$eds" "$(printf '%s\n' usr/lib/wendo/wendo-eds.so usr/share/doc/wendo-eds/changelog.gz usr/share/doc/wendo-eds/copyright)"
eds_depends=$(dpkg-deb -f "$eds" Depends)
[[ "$eds_depends" == "wendo (= $version), "* ]] || fail "wendo-eds does not depend on this wendo: $eds_depends"
[[ "$eds_depends" == *libecal-2.0-2* ]] || fail "wendo-eds does not depend on libecal: $eds_depends"
[ "$(dpkg-deb -f "$eds" Package)" = wendo-eds ] || fail "the module's package name"
[[ "$(dpkg-deb -f "$deb" Suggests)" == *wendo-eds* ]] || fail "wendo does not suggest wendo-eds"
[[ "$(dpkg-deb -f "$deb" Recommends)" == *glib-networking* ]] || fail "wendo does not recommend glib-networking (the desktop's proxy)"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libsodium23 libcurl4 libpulse0; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
[[ "$depends" != *libecal* && "$depends" != *evolution* ]] || fail "wendo depends on the calendar service: $depends"
[ "$(dpkg-deb -f "$deb" Package)" = wendo ] && [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "name or version"

# The shipped program has no automation hook and no debugging symbols.
work=$(mktemp -d /tmp/wendo-deb-XXXXXX)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"
if grep -q WEBKIT_INSPECTOR_SERVER "$work/usr/bin/wendo"; then fail "the packaged program has the test hooks"; fi
file "$work/usr/bin/wendo" | grep -q ', stripped' || fail "the packaged program is not stripped"

# CPack's own ldconfig call for a library under /usr/lib is only a warning.
lintian --fail-on error --suppress-tags no-manual-page "$deb" "$eds" | tee "$work/lintian.txt"
if grep -q '^E:' "$work/lintian.txt"; then fail "lintian reports errors"; fi
echo "package: ok ($(du -h "$deb" | cut -f1), wendo-eds $(du -h "$eds" | cut -f1))"
