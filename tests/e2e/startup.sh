#!/usr/bin/env bash
# First start writes the data file and shows the settings window; a later start
# shows nothing; a broken file is set aside.
WENDO=$1
. "$(dirname "$0")/../support/lib.sh"
e2e_start_display
data="$E2E_TMP/config/app.wendo.desktop/wendo.json"

# The guard is held by a process that answers nobody: the start says so and
# ends without running and without touching the data.
mkdir -p -m 700 "$E2E_TMP/run"
python3 -c 'import fcntl, sys, time
f = open(sys.argv[1], "w"); fcntl.flock(f, fcntl.LOCK_EX); print("held", flush=True); time.sleep(300)' \
  "$E2E_TMP/run/app.wendo.desktop.lock" >"$E2E_TMP/holder.out" &
holder=$!
E2E_PIDS+=($holder)
e2e_wait "grep -q held '$E2E_TMP/holder.out'" || fail "the lock holder did not start"
e2e_start_wendo
e2e_wait "! kill -0 $WENDO_PID" 60 || fail "a start ran beside a process holding the guard"
rc=0
wait "$WENDO_PID" || rc=$?
[ "$rc" -ne 0 ] || fail "a start that could not hand over ended with 0"
grep -q '^wendo: ' "$E2E_TMP/wendo.err" || fail "no stderr line for a start that could not hand over"
[ ! -e "$(dirname "$data")" ] || fail "a start that could not hand over touched the data folder"
kill "$holder"
wait "$holder" 2>/dev/null || true

# First start.
began=$(date +%s%N)
e2e_start_wendo
e2e_wait "[ -f '$data' ]" || fail "no data file after the first start"
e2e_wait "xdotool search --onlyvisible --name '^Wendo$'" || fail "no visible window titled Wendo on the first start"
first_ms=$(( ($(date +%s%N) - began) / 1000000 ))
grep -q '"id": "water"' "$data" || fail "first-run water reminder missing"
grep -Eq '"nextDue": [0-9]+' "$data" || fail "water reminder has no nextDue"
[ "$(tail -c 1 "$data")" = "}" ] || fail "data file does not end with the closing brace"
e2e_stop_wendo

# Second start with the intact file: no window.
before=$(stat -c %Y "$data")
e2e_start_wendo
sleep 4
kill -0 "$WENDO_PID" || fail "Wendo did not keep running"
if xdotool search --onlyvisible --name '^Wendo$' >/dev/null 2>&1; then fail "a window was mapped on a later start"; fi
# No window shown, so no page is made: no web process waits in memory.
if e2e_wait "pgrep -P $WENDO_PID WebKitWebProces" 8; then fail "a web process runs although no page is shown"; fi
e2e_stop_wendo

# A broken file is set aside and Wendo starts fresh.
printf '{"settings": {"snoozeMinutes": -5}}' >"$data"
e2e_start_wendo
e2e_wait "[ -f '$(dirname "$data")/wendo.broken.json' ]" || fail "broken file not set aside"
e2e_wait "grep -q 'starting fresh' '$E2E_TMP/wendo.err'" || fail "no stderr line for the broken file"
grep -q "^wendo: could not read $data (.*); starting fresh$" "$E2E_TMP/wendo.err" || fail "stderr line has the wrong form"
e2e_wait "grep -q '\"id\": \"water\"' '$data'" || fail "defaults not written"
e2e_wait "xdotool search --onlyvisible --name '^Wendo$'" || fail "settings window not shown after a broken file"
e2e_stop_wendo

# A data file nested 100,000 levels deep, a key after it: set aside like any
# broken file, and the first-run window comes as on a first start.
rm -f "$(dirname "$data")/wendo.broken.json" "$E2E_TMP/wendo.err"
{ printf '{"x": '; head -c 100000 /dev/zero | tr '\0' '['; printf '1'; head -c 100000 /dev/zero | tr '\0' ']'
  printf ', "settings": {}}'; } >"$data"
began=$(date +%s%N)
e2e_start_wendo
e2e_wait "xdotool search --onlyvisible --name '^Wendo$'" || fail "settings window not shown after a deeply nested file"
deep_ms=$(( ($(date +%s%N) - began) / 1000000 ))
kill -0 "$WENDO_PID" || fail "Wendo did not keep running after a deeply nested file"
[ -f "$(dirname "$data")/wendo.broken.json" ] || fail "deeply nested file not set aside"
grep -q "^wendo: could not read $data (.*nested more than 64 levels.*); starting fresh$" "$E2E_TMP/wendo.err" ||
  fail "no stderr line for the deeply nested file"
e2e_wait "grep -q '\"id\": \"water\"' '$data'" || fail "defaults not written after a deeply nested file"
e2e_stop_wendo
echo "startup: first-run window after ${first_ms} ms on a first start, ${deep_ms} ms on a file nested 100000 deep"
echo "startup: ok"
