#!/usr/bin/python3
# Changes events of a running calendar service through its Python binding, as
# another program on the desktop would.
# usage: eds_events.py add SOURCE_ID UID SUMMARY MINUTES_FROM_NOW
#        eds_events.py change SOURCE_ID UID SUMMARY
#        eds_events.py remove SOURCE_ID UID
import sys, time, gi
gi.require_version('EDataServer', '1.2'); gi.require_version('ECal', '2.0'); gi.require_version('ICalGLib', '3.0')
from gi.repository import EDataServer, ECal, ICalGLib

action, source_id, uid = sys.argv[1:4]
registry = EDataServer.SourceRegistry.new_sync(None)
source = registry.ref_source(source_id)
client = ECal.Client.connect_sync(source, ECal.ClientSourceType.EVENTS, 0xFFFFFFFF, None)
if action == 'add':
    utc = ICalGLib.Timezone.get_utc_timezone()
    start = int(time.time()) + int(sys.argv[5]) * 60
    event = ICalGLib.Component.new_vevent()
    event.set_uid(uid)
    event.set_summary(sys.argv[4])
    event.set_dtstart(ICalGLib.Time.new_from_timet_with_zone(start, False, utc))
    event.set_dtend(ICalGLib.Time.new_from_timet_with_zone(start + 1800, False, utc))
    client.create_object_sync(event, ECal.OperationFlags.NONE, None)
elif action == 'change':
    ok, event = client.get_object_sync(uid, None, None)
    event.set_summary(sys.argv[4])
    client.modify_object_sync(event, ECal.ObjModType.ALL, ECal.OperationFlags.NONE, None)
elif action == 'remove':
    client.remove_object_sync(uid, None, ECal.ObjModType.ALL, ECal.OperationFlags.NONE, None)
else:
    sys.exit('unknown action ' + action)
