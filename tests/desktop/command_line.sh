#!/usr/bin/env bash
# --version and --help answer and end without touching the home folder, the
# display or a running Wendo; an unknown argument is refused the same way; a
# start without arguments hands over to the running Wendo.
WENDO=$1
. "$(dirname "$0")/../support/lib.sh"

expected="Wendo $(sed -n 's/^project(wendo VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")"
home="$E2E_TMP/home"
mkdir -p "$home"
quiet() { env -i PATH="$PATH" HOME="$home" "$WENDO" "$@"; }

# Without a display, a session or any folder.
out=$(quiet --version 2>"$E2E_TMP/err") || fail "--version did not exit 0"
[ "$out" = "$expected" ] || fail "--version printed '$out', not '$expected'"
[ ! -s "$E2E_TMP/err" ] || fail "--version wrote to stderr: $(cat "$E2E_TMP/err")"
help=$(quiet --help) || fail "--help did not exit 0"
[[ "$help" == "Usage: wendo [--help | --version]"* ]] || fail "--help has no usage line: $help"
[ -z "$(ls -A "$home")" ] || fail "the home folder was touched: $(ls -A "$home")"
if quiet --version >/dev/full 2>/dev/null; then fail "--version claimed success on a full disk"; fi
rc=0; quiet --bogus >/dev/null 2>"$E2E_TMP/err" || rc=$?
[ "$rc" -eq 2 ] || fail "--bogus without a display exited $rc, not 2"
! grep -q 'display' "$E2E_TMP/err" || fail "--bogus tried to start: $(cat "$E2E_TMP/err")"
[ -z "$(ls -A "$home")" ] || fail "--bogus touched the home folder: $(ls -A "$home")"

# With Wendo running and its settings window hidden.
e2e_start_display
export XDG_RUNTIME_DIR="$E2E_TMP/run"  # one instance per runtime folder: keep ours private
mkdir -m 700 "$XDG_RUNTIME_DIR"
data="$E2E_TMP/config/app.wendo.desktop/wendo.json"
e2e_start_wendo
e2e_wait "[ -f '$data' ]" || fail "no data file after the first start"
e2e_stop_wendo
e2e_start_wendo
sleep 3
for arg in --version --help; do
  XDG_CONFIG_HOME="$E2E_TMP/config" "$WENDO" "$arg" >/dev/null || fail "$arg with Wendo running did not exit 0"
done
sleep 2
if xdotool search --onlyvisible --name '^Wendo$' >/dev/null 2>&1; then fail "--version or --help showed the running Wendo's window"; fi
for arg in --bogus --versions extra; do
  rc=0
  XDG_CONFIG_HOME="$E2E_TMP/config" "$WENDO" "$arg" >"$E2E_TMP/out" 2>"$E2E_TMP/err" || rc=$?
  [ "$rc" -eq 2 ] || fail "$arg exited $rc, not 2"
  [ ! -s "$E2E_TMP/out" ] || fail "$arg wrote to standard output: $(cat "$E2E_TMP/out")"
  head -1 "$E2E_TMP/err" | grep -q "^wendo: \(unknown option $arg\|unexpected argument \"$arg\"\)$" ||
    fail "$arg: stderr says '$(head -1 "$E2E_TMP/err")'"
  sed -n 2p "$E2E_TMP/err" | grep -qx 'Usage: wendo \[--help | --version\]' || fail "$arg: no usage line on stderr"
done
sleep 2
if xdotool search --onlyvisible --name '^Wendo$' >/dev/null 2>&1; then fail "an unknown argument showed the running Wendo's window"; fi
XDG_CONFIG_HOME="$E2E_TMP/config" "$WENDO" >/dev/null 2>&1 || fail "a second start did not exit 0"
e2e_wait "xdotool search --onlyvisible --name '^Wendo$'" || fail "a second start no longer hands over to the running Wendo"
kill -0 "$WENDO_PID" || fail "the running Wendo ended"
e2e_stop_wendo
echo "command line: ok"
