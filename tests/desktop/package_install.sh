#!/usr/bin/env bash
# The packages install with apt, the installed wendo starts in a fresh home:
# first-run window with the installed icon, tray item under the icon's theme
# name, windows of the entry's class, the desktop calendars module of
# wendo-eds loaded from where that package put it; then both remove cleanly.
# Installs into /usr: run alone (RUN_SERIAL) and as root or with sudo.
# Usage: package_install.sh <build dir holding the package>
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
WENDO=/usr/bin/wendo
. "$root/tests/support/lib.sh"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo -n"

deb=$(ls "$1"/wendo_*_amd64.deb)
eds=$(ls "$1"/wendo-eds_*_amd64.deb)
apt_get() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -q -y "$@"; }
# This test marks the package it installs; a marked one is what an earlier run
# left behind and goes first. Anybody else's wendo is left alone, and the test
# cannot run.
mark=/var/lib/wendo-package-test
installed() {
  dpkg-query -W -f='${Status}\n' wendo wendo-eds 2>/dev/null | grep -q 'install ok installed'
}
if installed; then
  [ -e "$mark" ] || fail "a wendo package is installed on this machine, not by this test: remove it to run the test"
  apt_get purge wendo wendo-eds >"$E2E_TMP/apt.log" 2>&1 || { cat "$E2E_TMP/apt.log"; fail "the package an earlier run left does not purge"; }
fi
$sudo rm -f "$mark"
removed=0
# A purge that fails keeps the mark, for the next run to purge, and fails
# this run.
remove() {
  [ "$removed" = 1 ] && return 0
  installed || { $sudo rm -f "$mark"; return 0; }
  if apt_get purge wendo wendo-eds >"$E2E_TMP/purge.log" 2>&1; then
    $sudo rm -f "$mark"
  else
    cat "$E2E_TMP/purge.log" >&2
    echo "FAIL: the package does not purge; the next run purges it first" >&2
    return 1
  fi
}
trap 'purged=0; remove && purged=1; e2e_cleanup; [ "$purged" = 1 ] || exit 1' EXIT
$sudo touch "$mark"
apt_get install --no-install-recommends "$deb" "$eds" >"$E2E_TMP/apt.log" 2>&1 || { cat "$E2E_TMP/apt.log"; fail "apt-get install"; }
[ "$(command -v wendo)" = "$WENDO" ] || fail "wendo is not on the PATH as $WENDO"
dpkg -L wendo wendo-eds | sort >"$E2E_TMP/files"
module=$(dpkg -L wendo-eds | grep '/wendo-eds\.so$') || fail "wendo-eds holds no module"
if ldd "$module" | grep 'not found'; then fail "the module's libraries are not all installed"; fi
desktop-file-validate /usr/share/applications/app.wendo.desktop.desktop || fail "installed desktop entry"
appstreamcli validate --no-net /usr/share/metainfo/app.wendo.desktop.metainfo.xml >/dev/null || fail "installed metainfo"
# Each catalogue is installed, and the installed program finds it.
for lang in $(grep -v '^#' "$root/po/LINGUAS"); do
  grep -qx "/usr/share/locale/$lang/LC_MESSAGES/wendo.mo" "$E2E_TMP/files" || fail "the package has no $lang catalogue"
done
mkdir -p "$E2E_TMP/locale" && localedef -i de_DE -f UTF-8 "$E2E_TMP/locale/de_DE.UTF-8" || fail "localedef de_DE"
LOCPATH="$E2E_TMP/locale" LANG=de_DE.UTF-8 LANGUAGE=de wendo --help | head -1 | grep -qx 'Aufruf: wendo \[--help | --version\]' \
  || fail "the installed wendo does not speak German"

# A fresh home, a private display and bus, a panel's watcher.
export HOME="$E2E_TMP/home" XDG_RUNTIME_DIR="$E2E_TMP/run"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_DATA_DIRS
mkdir -p "$HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
e2e_start_display
eval "$(dbus-launch --sh-syntax)"
E2E_PIDS+=("$DBUS_SESSION_BUS_PID")
"$root/tests/e2e/watcher.py" >"$E2E_TMP/watcher.out" 2>&1 &
E2E_PIDS+=($!)
e2e_wait "grep -q ready '$E2E_TMP/watcher.out'" || fail "the watcher did not start"
# The dynamic loader says which files the program opens: the settings page
# lists the desktop's calendars at once, which loads the module.
(cd "$HOME" && LD_DEBUG=files LD_DEBUG_OUTPUT="$E2E_TMP/ld" exec wendo >"$E2E_TMP/wendo.out" 2>"$E2E_TMP/wendo.err") &
WENDO_PID=$!
E2E_PIDS+=($WENDO_PID)

data="$HOME/.config/app.wendo.desktop/wendo.json"
e2e_wait "[ -f '$data' ]" 60 || fail "no data file in the fresh home"
e2e_wait "xdotool search --onlyvisible --name '^Wendo$'" 60 || fail "no first-run window"
e2e_wait "grep -q 'registered org.kde.StatusNotifierItem-.* id=wendo' '$E2E_TMP/watcher.out'" 30 || fail "the tray item did not register"
grep -q "icon=app.wendo.desktop" "$E2E_TMP/watcher.out" || fail "the tray item does not name the installed icon: $(cat "$E2E_TMP/watcher.out")"
win=$(xdotool search --onlyvisible --name '^Wendo$' | head -1)
class=$(xprop -id "$win" WM_CLASS)
[[ "$class" == *'"Wendo"' ]] || fail "the window's class is not the entry's StartupWMClass: $class"
icon=$(xprop -id "$win" _NET_WM_ICON)
[[ "$icon" == *"Icon (32 x 32)"* ]] || fail "the window has no icon of the theme's: ${icon:0:80}"
e2e_wait "grep -qs 'file=$module .*dynamically loaded by wendo ' '$E2E_TMP'/ld.$WENDO_PID" 30 \
  || fail "the installed wendo did not load $module: $(grep -hs 'wendo-eds' "$E2E_TMP"/ld.* | head -3)"
e2e_stop_wendo

# The package removes cleanly: none of its files is left, and the user's data stays.
apt_get purge wendo wendo-eds >"$E2E_TMP/apt.log" 2>&1 || { cat "$E2E_TMP/apt.log"; fail "apt-get purge"; }
removed=1
$sudo rm -f "$mark"
while read -r f; do
  [ -d "$f" ] || [ ! -e "$f" ] || fail "$f is left after removal"
done <"$E2E_TMP/files"
if dpkg-query -W -f='${Status}\n' wendo wendo-eds 2>/dev/null | grep -q 'installed'; then fail "dpkg still lists wendo"; fi
[ -f "$data" ] || fail "the user's data went with the package"
echo "package install: ok"
