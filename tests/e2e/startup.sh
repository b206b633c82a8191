#!/usr/bin/env bash
# First start writes the data file and shows the settings window; a later start
# shows nothing; a broken file is set aside.
WENDO=$1
. "$(dirname "$0")/lib.sh"
e2e_start_display
data="$E2E_TMP/config/app.wendo.desktop/wendo.json"

# First start.
e2e_start_wendo
e2e_wait "[ -f '$data' ]" || fail "no data file after the first start"
e2e_wait "xdotool search --onlyvisible --name '^Wendo$'" || fail "no visible window titled Wendo on the first start"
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
echo "startup: ok"
