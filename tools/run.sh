#!/usr/bin/env bash
# Builds Wendo and starts it. Without a display it starts a private Xvfb with a
# compositor and says which display it used.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2

if [ -z "${DISPLAY:-}" ]; then
  n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null' EXIT
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  export DISPLAY=":$n"
  xcompmgr >/dev/null 2>&1 &
  xcompmgr_pid=$!
  trap 'kill $xcompmgr_pid $xvfb_pid 2>/dev/null' EXIT
  echo "wendo: no display was set; running on the virtual display $DISPLAY (look with: DISPLAY=$DISPLAY import -window root shot.png)"
fi

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  dbus-run-session -- "$root/build/wendo"; exit $?
fi
"$root/build/wendo"
