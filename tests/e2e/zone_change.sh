#!/usr/bin/env bash
# A machine that travels: in a private mount namespace whose /etc/localtime
# moves from Europe/Berlin to Asia/Tokyo while Wendo runs, a daily reminder at
# 09:00 moves to 09:00 in Tokyo within a scheduler tick, and a snoozed one
# keeps its instant.
if [ -z "${WENDO_ZONE_NS:-}" ]; then
  # A namespace of our own, so the machine's zone is never touched; as a
  # user, through a user namespace.
  ns=(unshare --mount --propagation private)
  [ "$(id -u)" -eq 0 ] || ns=(unshare --map-root-user --mount --propagation private)
  exec env WENDO_ZONE_NS=1 "${ns[@]}" "$0" "$@"
fi
WENDO=$1
. "$(dirname "$0")/../support/lib.sh"
unset TZ
# The display first, on the machine's own /etc.
e2e_start_display

# A writable /etc of our own: the zone changes as the desktop changes it,
# by pointing the link elsewhere.
cp -a /etc "$E2E_TMP/etc" || fail "could not copy /etc"
mount --bind "$E2E_TMP/etc" /etc || fail "could not give the test its own /etc"
ln -sfn /usr/share/zoneinfo/Europe/Berlin /etc/localtime
echo Europe/Berlin >/etc/timezone

data_dir="$E2E_TMP/config/app.wendo.desktop"
data="$data_dir/wendo.json"
mkdir -p "$data_dir"
now=$(date +%s)
python3 - "$data" "$now" <<'PY'
import json, sys
path, now = sys.argv[1], int(sys.argv[2])
def reminder(id, schedule, next_due):
    return {"id": id, "title": id, "kind": "custom", "schedule": schedule, "enabled": True,
            "nextDue": next_due, "character": "", "source": None, "eventStart": None}
json.dump({"settings": {}, "reminders": [
    reminder("standup", {"type": "daily", "time": "09:00", "days": []}, None),
    reminder("snoozed", {"type": "daily", "time": "09:00", "days": []}, now + 3000),
], "calendars": []}, open(path, "w"))
PY
# The next 09:00 after now in a zone, in Unix seconds.
next_nine() {
  python3 -c 'import sys, datetime, zoneinfo
z = zoneinfo.ZoneInfo(sys.argv[1]); now = datetime.datetime.now(z)
t = now.replace(hour=9, minute=0, second=0, microsecond=0)
print(int((t if t > now else t + datetime.timedelta(days=1)).timestamp()))' "$1"
}
next_due() {
  python3 -c 'import json, sys
print(next(r["nextDue"] for r in json.load(open(sys.argv[1]))["reminders"] if r["id"] == sys.argv[2]))' "$data" "$1"
}

e2e_start_wendo
berlin=$(next_nine Europe/Berlin)
e2e_wait "[ \"\$(next_due standup)\" = $berlin ]" || fail "the daily reminder is not at 09:00 in Berlin ($(next_due standup), want $berlin)"

ln -sfn /usr/share/zoneinfo/Asia/Tokyo /etc/localtime
echo Asia/Tokyo >/etc/timezone
tokyo=$(next_nine Asia/Tokyo)
[ "$tokyo" != "$berlin" ] || fail "the two zones give the same 09:00"
e2e_wait "[ \"\$(next_due standup)\" = $tokyo ]" 20 ||
  fail "the daily reminder did not move to 09:00 in Tokyo within 20 s ($(next_due standup), want $tokyo)"
[ "$(next_due snoozed)" = $((now + 3000)) ] || fail "the snoozed reminder lost its instant ($(next_due snoozed))"
kill -0 "$WENDO_PID" || fail "Wendo stopped"
e2e_stop_wendo
echo "ok: 09:00 Berlin ($berlin) moved to 09:00 Tokyo ($tokyo)"
