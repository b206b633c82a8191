#!/usr/bin/python3
"""The second reference for the feed-shape test: Debian's
python3-recurring-ical-events (icalendar and dateutil) lists the meetings of
a calendar file in a window, one line each: uid, start (seconds since the
epoch), title, tab-separated.

    feed_reference.py FILE WINDOW_START WINDOW_END

Meetings are what the program reads too: timed, not cancelled, starting in
the window (both ends included). A floating time is read as UTC.
"""
import datetime
import sys

import icalendar
import recurring_ical_events


def main():
    path, start, end = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    with open(path, "rb") as f:
        calendar = icalendar.Calendar.from_ical(f.read())
    utc = datetime.timezone.utc
    window_start = datetime.datetime.fromtimestamp(start, utc)
    window_end = datetime.datetime.fromtimestamp(end, utc)
    rows = set()
    for event in recurring_ical_events.of(calendar).between(window_start, window_end):
        begin = event["DTSTART"].dt
        if not isinstance(begin, datetime.datetime):
            continue  # all-day
        if str(event.get("STATUS", "")).upper() == "CANCELLED":
            continue
        if begin.tzinfo is None:
            begin = begin.replace(tzinfo=utc)
        instant = int(begin.timestamp())
        if instant < start or instant > end:
            continue
        title = str(event.get("SUMMARY", "")).strip() or "(no title)"
        rows.add((instant, str(event.get("UID", "")), title))
    for instant, uid, title in sorted(rows):
        print(f"{uid}\t{instant}\t{title}")


if __name__ == "__main__":
    main()
