#!/usr/bin/env bash
# What Wendo costs while it waits, and how fast it answers. Under a private
# Xvfb with a compositor and a private session bus:
#   - first start: process start, settings window mapped, its page drawn
#   - second start, no window shown: proportional set size (PSS) of every
#     process of the tree after IDLE s, processor time per minute idle
#   - fire ("Test a reminder now" in the tray menu) to the character's first
#     drawn frame: chosen at once, the first time and again, and a second after
#     the menu opened; PSS IDLE s after the first session ended
#   - a reminder that comes due by itself: due, and overlay mapped, to the
#     character's first drawn frame
#   - tray click to the settings page drawn, first and second time; PSS with
#     the settings window open
# "Drawn" is judged from the screen (bench/xwatch.c reads the root window).
#
# Usage: bench/footprint.sh [path/to/wendo] (a release build: build-rel/wendo)
# Environment: IDLE (seconds to settle before a PSS reading, 60),
#              CPU (seconds of the idle processor-time window, 60),
#              NICE (niceness of the display, the compositor and Wendo,
#              0; as root a negative value keeps the latencies readable on a
#              machine that other work loads).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
wendo=$(realpath "${1:-$here/../build-rel/wendo}")
idle=${IDLE:-60}
cpu_window=${CPU:-60}
# Only ever started in the background: exec keeps $! the program's own id.
run() { exec nice -n "${NICE:-0}" "$@"; }
tmp=$(mktemp -d /tmp/wendo-footprint-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  sleep 0.3
  rm -rf "$tmp"
}
trap cleanup EXIT

cc -O2 -o "$tmp/xwatch" "$here/xwatch.c" -lX11

exec {fd}<> <(:)
run Xvfb -displayfd "$fd" -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
read -r -t 10 -u "$fd" n
export DISPLAY=":$n" NO_AT_BRIDGE=1 GTK_A11Y=none
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share"
export XDG_CACHE_HOME="$tmp/home/.cache" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
run xcompmgr >/dev/null 2>&1 &
pids+=($!)
eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")

now_ms() { date +%s%3N; }

descendants() {
  local p
  for p in $(pgrep -P "$1" 2>/dev/null); do echo "$p"; descendants "$p"; done
}

mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
pss_kb() { awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }

# PSS of a process and all below it: one line per process, then the total.
# Sets TOTAL_MB.
pss_report() {
  local root=$1 what=$2 total=0 p kb
  for p in $root $(descendants "$root"); do
    kb=$(pss_kb "$p")
    [ -n "$kb" ] || continue
    total=$((total + kb))
    printf '    %-22s %6.1f MB\n' "$(cat "/proc/$p/comm" 2>/dev/null || echo gone)" "$(mb "$kb")"
  done
  TOTAL_MB=$(mb "$total")
  printf '  %-38s %6.1f MB\n' "$what" "$TOTAL_MB"
}

# Processor time of a process tree in milliseconds (user + system).
cpu_ms() {
  local p sum=0 t
  for p in $1 $(descendants "$1"); do
    t=$(awk '{ s = $0; sub(/^.*\) /, "", s); split(s, f, " "); print f[12] + f[13] }' "/proc/$p/stat" 2>/dev/null || echo 0)
    sum=$((sum + ${t:-0}))
  done
  echo $((sum * 1000 / $(getconf CLK_TCK)))
}

tray_name() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.ListNames | grep -o "org\.kde\.StatusNotifierItem-$1-1" | head -1
}
tray() { # tray <pid> <path> <method> args...
  local name
  name=$(tray_name "$1")
  gdbus call --session --dest "$name" --object-path "$2" --method "$3" -- "${@:4}" >/dev/null
}
wait_tray() {
  for _ in $(seq 600); do [ -n "$(tray_name "$1")" ] && return 0; sleep 0.1; done
  echo "no tray item" >&2; return 1
}

# Starts xwatch in the background; WATCH_OUT names its output file.
watch() {
  WATCH_OUT="$tmp/watch.$RANDOM"
  run "$tmp/xwatch" "$@" >"$WATCH_OUT" &
  WATCH_PID=$!
  for _ in $(seq 100); do grep -q ready "$WATCH_OUT" 2>/dev/null && return 0; sleep 0.05; done
}
# Waits for xwatch to end; sets MAPPED and DRAWN (empty when not seen).
watched() {
  wait "$WATCH_PID" || true
  MAPPED=$(awk '$1 == "mapped" {print $2}' "$WATCH_OUT")
  DRAWN=$(awk '$1 == "drawn" {print $2}' "$WATCH_OUT")
}

# Starts Wendo while xwatch waits for its window ($1: settings or overlay);
# its output goes to $tmp/$2.log. Sets APP, START_MS, MAPPED and DRAWN.
start_watched() {
  watch "$1" 90
  START_MS=$(now_ms)
  run "$wendo" >"$tmp/$2.log" 2>&1 &
  APP=$!
  pids+=($APP)
  watched
}

visible() { xdotool search --onlyvisible --name '^Wendo$' 2>/dev/null | wc -l; }

# Closes a window the way a window manager would (close hides Wendo's windows).
close_window() { "$tmp/xwatch" close "$1"; }

echo "Wendo: $wendo"
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); niceness ${NICE:-0}"
echo

# --- First start: no data file yet, so the settings window opens.
start_watched settings first
first=$APP t0=$START_MS mapped=$MAPPED drawn=$DRAWN
echo "first start (settings window opens by itself)"
printf '  %-38s %6s ms\n' "process start to window mapped" "$((${mapped:-0} - t0))"
printf '  %-38s %6s ms\n' "process start to page drawn" "$(( ${drawn:-0} - t0 ))"
printf '  %-38s %6s ms  (blank while > 0)\n' "window mapped to page drawn" "$(( ${drawn:-0} - ${mapped:-0} ))"
[ -n "$drawn" ] || echo "  (the page was not seen drawn)"
sleep 2
kill "$first"; wait "$first" 2>/dev/null || true
echo

# --- Second start.
run "$wendo" >"$tmp/wendo.log" 2>&1 &
app=$!
pids+=($app)
wait_tray "$app"
sleep "$idle"
echo "idle after start ($idle s, no window shown)"
pss_report "$app" "Wendo total"; wendo_idle=$TOTAL_MB
c0=$(cpu_ms "$app")
sleep "$cpu_window"
c1=$(cpu_ms "$app")
wendo_cpu=$(( (c1 - c0) * 60 / cpu_window ))
printf '  %-38s %6d ms\n' "Wendo processor time per idle minute" "$wendo_cpu"
echo

# The tray's "Test a reminder now" (menu item 1): prints the time to the
# character's first frame under the heading $1, then waits for the session's
# end (unanswered, it walks off by itself).
test_from_tray() {
  watch overlay 60
  local t
  t=$(now_ms)
  tray "$app" /MenuBar com.canonical.dbusmenu.Event 1 clicked '<"">' 0
  watched
  echo "$1"
  printf '  %-38s %6s ms\n' "fire to first character frame" "$(( ${DRAWN:-0} - t ))"
  for _ in $(seq 600); do [ "$(visible)" = 0 ] && break; sleep 0.2; done
  echo "  session ended after $(( ($(now_ms) - t) / 1000 )) s"
}

# --- A session.
test_from_tray "walk-out"
sleep "$idle"
echo "idle $idle s after the session"
pss_report "$app" "Wendo total"
c0=$(cpu_ms "$app"); sleep 20; c1=$(cpu_ms "$app")
printf '  %-38s %6d ms\n' "processor time per idle minute" "$(( (c1 - c0) * 3 ))"
echo

# --- Again with nothing made ahead: a new web process as before, but the
# GL driver's shader cache (in the home folder) now holds what the first
# session compiled, as it does for a user after the first reminder.
test_from_tray "walk-out again, nothing made ahead"
sleep 40 # the page's keep time, and the memory given back after it

# --- The same, as a panel does it: the menu opens, the item is chosen a
# second later. The page made when the menu opened gets that second's start.
# The page of the last session was released by now.
tray "$app" /MenuBar com.canonical.dbusmenu.AboutToShow 0
sleep 1
test_from_tray "walk-out, chosen 1 s after the tray menu opened"
sleep 35 # the page's keep time
echo

# --- Tray click (Activate) to the settings page drawn.
echo "settings window"
for round in "first time" "opened before"; do
  watch settings 60
  t=$(now_ms)
  tray "$app" /StatusNotifierItem org.kde.StatusNotifierItem.Activate 0 0
  watched; mapped=$MAPPED drawn=$DRAWN
  printf '  %-38s %6s ms (mapped after %s ms)\n' "tray click to drawn, $round" "$(( ${drawn:-0} - t ))" "$(( ${mapped:-0} - t ))"
  if [ "$round" = "first time" ]; then
    sleep 5
    pss_report "$app" "PSS with the settings window open"
  fi
  for w in $(xdotool search --onlyvisible --name '^Wendo$' 2>/dev/null); do close_window "$w"; done
  for _ in $(seq 50); do [ "$(visible)" = 0 ] && break; sleep 0.1; done
  sleep 2
done
echo

# --- A reminder that comes due by itself: the tick before it makes its page.
kill "$app"; wait "$app" 2>/dev/null || true
data="$XDG_CONFIG_HOME/app.wendo.desktop/wendo.json"
due=$(( $(date +%s) + 25 ))
node -e '
  const fs = require("fs"); const [file, due] = process.argv.slice(1);
  const d = JSON.parse(fs.readFileSync(file, "utf8"));
  const water = d.reminders.find((r) => r.kind === "water");
  water.enabled = true; water.nextDue = Number(due);
  fs.writeFileSync(file, JSON.stringify(d, null, 2));' "$data" "$due"
start_watched overlay due
app=$APP mapped=$MAPPED drawn=$DRAWN
echo "walk-out of a reminder that came due (the first tick at or after its time fires it)"
printf '  %-38s %6s ms\n' "due to first character frame" "$(( ${drawn:-0} - due * 1000 ))"
printf '  %-38s %6s ms\n' "overlay mapped to first character frame" "$(( ${drawn:-0} - ${mapped:-0} ))"
echo
echo "Timings are wall clock on this machine as loaded now; PSS does not depend on load."
