# Shared by the end-to-end scripts: a private X display with a compositor, a
# temporary home for Wendo's files, and helpers to wait for things.
set -euo pipefail

E2E_TMP=$(mktemp -d /tmp/wendo-e2e-XXXXXX)
E2E_PIDS=()
e2e_cleanup() {
  for p in "${E2E_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

# Starts Xvfb on a free display and xcompmgr on it; exports DISPLAY.
e2e_start_display() {
  local n="" attempt
  # Two servers starting at once may pick the same free number; the one that
  # loses exits at once ("server already running") and a new one picks again.
  for attempt in 1 2 3; do
    exec {fd}<> <(:)
    Xvfb -displayfd "$fd" -screen 0 1600x900x24 -nolisten tcp >"$E2E_TMP/xvfb.log" 2>&1 &
    E2E_PIDS+=($!)
    for _ in $(seq 100); do
      if read -t 0.1 -u "$fd" n; then break; fi
    done
    exec {fd}<&-
    [ -n "$n" ] && break
  done
  [ -n "$n" ] || { echo "Xvfb did not start"; cat "$E2E_TMP/xvfb.log"; exit 1; }
  export DISPLAY=":$n"
  xcompmgr >/dev/null 2>&1 &
  E2E_PIDS+=($!)
}

# Runs Wendo in the background with its own config and data folders.
e2e_start_wendo() {
  mkdir -p -m 700 "$E2E_TMP/run"
  XDG_CONFIG_HOME="$E2E_TMP/config" XDG_DATA_HOME="$E2E_TMP/data" XDG_RUNTIME_DIR="$E2E_TMP/run" \
    "$WENDO" >"$E2E_TMP/wendo.out" 2>"$E2E_TMP/wendo.err" &
  WENDO_PID=$!
  E2E_PIDS+=($WENDO_PID)
}

e2e_stop_wendo() {
  kill "$WENDO_PID" 2>/dev/null || true
  wait "$WENDO_PID" 2>/dev/null || true
}

# Waits up to $2 seconds (default 20) for the command $1 to succeed.
e2e_wait() {
  local limit=$(( ${2:-20} * 10 ))
  for _ in $(seq "$limit"); do eval "$1" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

fail() { echo "FAIL: $*"; [ -f "$E2E_TMP/wendo.err" ] && sed 's/^/  stderr: /' "$E2E_TMP/wendo.err"; exit 1; }
