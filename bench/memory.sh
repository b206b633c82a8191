#!/usr/bin/env bash
# Proportional set size of Wendo's whole process tree (UI, web and network
# processes) once it is idle after a start with existing data.
# Usage: bench/memory.sh [path/to/wendo] [seconds to settle]
set -euo pipefail
wendo=${1:-$(dirname "$0")/../build/wendo}
settle=${2:-15}
tmp=$(mktemp -d /tmp/wendo-bench-XXXXXX)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$tmp"; }
trap cleanup EXIT

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
read -t 10 -u "$fd" n
export DISPLAY=":$n" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run" NO_AT_BRIDGE=1
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
xcompmgr >/dev/null 2>&1 &
pids+=($!)
eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")

tree_pss() {
  local root=$1 total=0 p kb
  for p in $root $(pgrep -P "$root" 2>/dev/null) $(for c in $(pgrep -P "$root"); do pgrep -P "$c"; done 2>/dev/null); do
    kb=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${kb:-0}))
  done
  echo "$total"
}

# First start writes the data file; measure the second, the usual case.
"$wendo" >/dev/null 2>&1 & first=$!
sleep 5; kill "$first"; wait "$first" 2>/dev/null || true
"$wendo" >/dev/null 2>&1 &
app=$!
pids+=($app)
sleep "$settle"
kb=$(tree_pss "$app")
procs=$( (echo $app; pgrep -P "$app") | wc -l)
for p in $app $(pgrep -P "$app"); do
  printf '  %-28s %4d MB\n' "$(basename "$(readlink "/proc/$p/exe")")" $(( $(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup") / 1024 ))
done
printf 'idle PSS of the process tree: %d MB in %d processes (after %ss)\n' $((kb / 1024)) "$procs" "$settle"
