#!/usr/bin/env bash
# `cmake --install` lays out a freedesktop application and its desktop
# calendars module: exactly these files,
# a valid desktop entry and AppStream file that agree on the id, icons that
# are one picture at every size, and one version throughout.
# Usage: install_layout.sh <build dir> <source dir>
set -euo pipefail
build=$1 root=$2
dest=$(mktemp -d /tmp/wendo-install-XXXXXX)
trap 'rm -rf "$dest"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
usr="$dest/usr"
sizes="16 22 24 32 48 64 128 256"
expected=$( {
  echo bin/wendo
  echo share/applications/app.wendo.desktop.desktop
  echo share/metainfo/app.wendo.desktop.metainfo.xml
  echo share/icons/hicolor/scalable/apps/app.wendo.desktop.svg
  for s in $sizes; do echo "share/icons/hicolor/${s}x${s}/apps/app.wendo.desktop.png"; done
  echo share/doc/wendo/copyright
  echo share/doc/wendo/changelog.gz
  for lang in $(grep -v '^#' "$root/po/LINGUAS"); do echo "share/locale/$lang/LC_MESSAGES/wendo.mo"; done
  # The desktop calendars module, packaged apart as wendo-eds.
  echo lib/wendo/wendo-eds.so
  echo share/doc/wendo-eds/copyright
  echo share/doc/wendo-eds/changelog.gz
} | sort)
actual=$(cd "$usr" && find . -type f -o -type l | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || fail "installed files differ from the layout:
$(diff <(echo "$expected") <(echo "$actual") || true)"

desktop="$usr/share/applications/app.wendo.desktop.desktop"
metainfo="$usr/share/metainfo/app.wendo.desktop.metainfo.xml"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate"
key() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(key Icon)" = app.wendo.desktop ] || fail "the entry's icon is not the installed icon"
[ "$(key Exec)" = wendo ] || fail "the entry does not start the installed program"
[ "$(key StartupWMClass)" = Wendo ] || fail "StartupWMClass is not the windows' class"
for k in Name Comment Categories Keywords; do [ -n "$(key $k)" ] || fail "the entry has no $k"; done
grep -q '<launchable type="desktop-id">app.wendo.desktop.desktop</launchable>' "$metainfo" || fail "metainfo does not launch the entry"

# Every PNG is the SVG drawn at its size (rsvg renders the SVG on its own).
for s in $sizes; do
  png="$usr/share/icons/hicolor/${s}x${s}/apps/app.wendo.desktop.png"
  [ "$(identify -format '%wx%h' "$png")" = "${s}x${s}" ] || fail "the ${s}px icon has the wrong size"
  rsvg-convert -w "$s" -h "$s" "$usr/share/icons/hicolor/scalable/apps/app.wendo.desktop.svg" -o "$dest/svg.png"
  diff=$( (compare -metric RMSE "$png" "$dest/svg.png" null: 2>&1 || true) | sed 's/.*(\(.*\))/\1/')
  awk -v d="$diff" 'BEGIN { exit !(d < 0.02) }' || fail "the ${s}px icon is not the SVG's picture (RMSE $diff)"
done

# One version: the program's, the newest AppStream release's, the build's.
project=$(sed -n 's/^project(wendo VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
release=$(grep -o '<release version="[^"]*"' "$metainfo" | head -1 | cut -d'"' -f2)
[ "$("$usr/bin/wendo" --version)" = "Wendo $project" ] || fail "wendo --version does not say Wendo $project"
[ "$release" = "$project" ] || fail "the newest AppStream release is $release, the build's version $project"

# The screenshots the metainfo names ship in the source, at the sizes it says.
grep -o '<image type="source" width="[0-9]*" height="[0-9]*">[^<]*' "$metainfo" | while read -r line; do
  w=$(echo "$line" | sed 's/.*width="\([0-9]*\)".*/\1/')
  h=$(echo "$line" | sed 's/.*height="\([0-9]*\)".*/\1/')
  name=$(basename "${line##*>}")
  shot="$root/platform/linux/desktop/screenshots/$name"
  [ -f "$shot" ] || fail "screenshot $name is not in platform/linux/desktop/screenshots"
  [ "$(identify -format '%wx%h' "$shot")" = "${w}x${h}" ] || fail "screenshot $name is not ${w}x${h}"
done
[ "$(grep -c '<screenshot[ >]' "$metainfo")" -eq 2 ] || fail "not two screenshots"
echo "install layout: ok"
