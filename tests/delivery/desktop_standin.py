#!/usr/bin/python3
"""Stand-ins for the desktop services that say a user is busy, on the session
bus that DBUS_SESSION_BUS_ADDRESS names:

  notifications    org.freedesktop.Notifications with the Inhibited property
  session          org.gnome.SessionManager with IsInhibited(flags)
  power            org.freedesktop.PowerManagement with Inhibit.HasInhibit()

Usage: desktop_standin.py [--hang] SERVICE...
Prints "ready" once every name is owned. Lines on standard input change the
answers and are acknowledged with "ok":
  inhibited on|off   the notification server's Inhibited (Do Not Disturb)
  idle on|off        an idle inhibitor at the session manager (flag 8)
  power on|off       an inhibitor at the power manager
With --hang the services own their names but never answer a call; each call
is printed as "dropped INTERFACE MEMBER".
"""
import sys

from gi.repository import Gio, GLib

XML = {
    'notifications': ('org.freedesktop.Notifications', '/org/freedesktop/Notifications', """
<node><interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <property name="Inhibited" type="b" access="read"/>
</interface></node>"""),
    'session': ('org.gnome.SessionManager', '/org/gnome/SessionManager', """
<node><interface name="org.gnome.SessionManager">
  <method name="IsInhibited"><arg type="u" direction="in"/><arg type="b" direction="out"/></method>
</interface></node>"""),
    'power': ('org.freedesktop.PowerManagement', '/org/freedesktop/PowerManagement/Inhibit', """
<node><interface name="org.freedesktop.PowerManagement.Inhibit">
  <method name="HasInhibit"><arg type="b" direction="out"/></method>
</interface></node>"""),
}

state = {'inhibited': False, 'idle': False, 'power': False}
hang = '--hang' in sys.argv
services = [a for a in sys.argv[1:] if not a.startswith('--')]


def on_call(conn, sender, path, iface, method, params, invocation):
    if method == 'IsInhibited':
        (flags,) = params.unpack()
        invocation.return_value(GLib.Variant('(b)', (bool(flags & 8) and state['idle'],)))
    elif method == 'HasInhibit':
        invocation.return_value(GLib.Variant('(b)', (state['power'],)))
    elif method == 'GetCapabilities':
        invocation.return_value(GLib.Variant('(as)', ([],)))


def on_get(conn, sender, path, iface, prop):
    return GLib.Variant('b', state['inhibited'])


def drop_calls(conn, message, incoming):
    if incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL:
        # Said, so that a test sees the call was made and never answered.
        print('dropped', message.get_interface(), message.get_member(), flush=True)
        return None
    return message


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
if hang:
    bus.add_filter(drop_calls)
for name in services:
    bus_name, path, xml = XML[name]
    info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
    bus.register_object(path, info, on_call, on_get, None)
owned = []
loop = GLib.MainLoop()


def acquired(conn, name):
    owned.append(name)
    if len(owned) == len(services):
        print('ready', flush=True)


for name in services:
    Gio.bus_own_name_on_connection(bus, XML[name][0], Gio.BusNameOwnerFlags.NONE, acquired, lambda *a: loop.quit())


def on_line(channel, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    words = line.split()
    if len(words) == 2 and words[0] in state:
        state[words[0]] = words[1] == 'on'
        if words[0] == 'inhibited':
            bus.emit_signal(None, '/org/freedesktop/Notifications', 'org.freedesktop.DBus.Properties',
                            'PropertiesChanged', GLib.Variant('(sa{sv}as)', (
                                'org.freedesktop.Notifications', {'Inhibited': GLib.Variant('b', state['inhibited'])}, [])))
    print('ok', flush=True)
    return True


GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_line)
if not services:
    print('ready', flush=True)
loop.run()
