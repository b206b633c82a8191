#!/usr/bin/python3
"""Stand-ins for the services that say the user is away:

  screensaver  org.freedesktop.ScreenSaver GetActive, with ActiveChanged (session bus)
  gnomesaver   org.gnome.ScreenSaver GetActive, with ActiveChanged (session bus)
  mutter       org.gnome.Mutter.IdleMonitor GetIdletime at .../IdleMonitor/Core (session bus)
  logind       org.freedesktop.login1 with the LockedHint of /org/freedesktop/login1/session/auto
               and the manager's PrepareForSleep signal (the bus DBUS_SYSTEM_BUS_ADDRESS names)

Usage: away_standin.py [--hang] SERVICE...
Prints "ready" once every name is owned. Lines on standard input change the
answers and are acknowledged with "ok":
  saver on|off     both screen savers' GetActive (and their ActiveChanged)
  idle MS          the idle monitor's idle time
  locked on|off    logind's LockedHint (and its PropertiesChanged)
  sleep on|off     logind's PrepareForSleep signal
With --hang the services own their names but never answer a call.
"""
import sys

from gi.repository import Gio, GLib

SAVER = """<node><interface name="{0}">
  <method name="GetActive"><arg type="b" direction="out"/></method>
  <signal name="ActiveChanged"><arg type="b"/></signal>
</interface></node>"""
SERVICES = {
    'screensaver': ('session', 'org.freedesktop.ScreenSaver', [
        ('/org/freedesktop/ScreenSaver', SAVER.format('org.freedesktop.ScreenSaver'))]),
    'gnomesaver': ('session', 'org.gnome.ScreenSaver', [
        ('/org/gnome/ScreenSaver', SAVER.format('org.gnome.ScreenSaver'))]),
    'mutter': ('session', 'org.gnome.Mutter.IdleMonitor', [('/org/gnome/Mutter/IdleMonitor/Core', """
<node><interface name="org.gnome.Mutter.IdleMonitor">
  <method name="GetIdletime"><arg type="t" direction="out"/></method>
</interface></node>""")]),
    'logind': ('system', 'org.freedesktop.login1', [
        ('/org/freedesktop/login1/session/auto', """<node><interface name="org.freedesktop.login1.Session">
  <property name="LockedHint" type="b" access="read"/>
</interface></node>"""),
        ('/org/freedesktop/login1', """<node><interface name="org.freedesktop.login1.Manager">
  <signal name="PrepareForSleep"><arg type="b"/></signal>
</interface></node>""")]),
}

state = {'saver': False, 'idle': 0, 'locked': False}
hang = '--hang' in sys.argv
services = [a for a in sys.argv[1:] if not a.startswith('--')]


def on_call(conn, sender, path, iface, method, params, invocation):
    if method == 'GetActive':
        invocation.return_value(GLib.Variant('(b)', (state['saver'],)))
    elif method == 'GetIdletime':
        invocation.return_value(GLib.Variant('(t)', (state['idle'],)))


def on_get(conn, sender, path, iface, prop):
    return GLib.Variant('b', state['locked'])


def drop_calls(conn, message, incoming):
    if incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL:
        return None
    return message


buses = {}
for name in services:
    kind = SERVICES[name][0]
    if kind not in buses:
        buses[kind] = Gio.bus_get_sync(Gio.BusType.SESSION if kind == 'session' else Gio.BusType.SYSTEM, None)
        if hang:
            buses[kind].add_filter(drop_calls)
    for path, xml in SERVICES[name][2]:
        info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
        buses[kind].register_object(path, info, on_call, on_get, None)
owned = []
loop = GLib.MainLoop()


def acquired(conn, name):
    owned.append(name)
    if len(owned) == len(services):
        print('ready', flush=True)


for name in services:
    Gio.bus_own_name_on_connection(buses[SERVICES[name][0]], SERVICES[name][1], Gio.BusNameOwnerFlags.NONE,
                                   acquired, lambda *a: loop.quit())


def emit(kind, path, iface, signal, value):
    if kind in buses:
        buses[kind].emit_signal(None, path, iface, signal, GLib.Variant('(b)', (value,)))


def on_line(channel, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    words = line.split()
    if words[0] == 'saver':
        state['saver'] = words[1] == 'on'
        if 'screensaver' in services:
            emit('session', '/org/freedesktop/ScreenSaver', 'org.freedesktop.ScreenSaver', 'ActiveChanged',
                 state['saver'])
        if 'gnomesaver' in services:
            emit('session', '/org/gnome/ScreenSaver', 'org.gnome.ScreenSaver', 'ActiveChanged', state['saver'])
    elif words[0] == 'idle':
        state['idle'] = int(words[1])
    elif words[0] == 'locked':
        state['locked'] = words[1] == 'on'
        if 'system' in buses:
            buses['system'].emit_signal(None, '/org/freedesktop/login1/session/auto', 'org.freedesktop.DBus.Properties',
                                        'PropertiesChanged', GLib.Variant('(sa{sv}as)', (
                                            'org.freedesktop.login1.Session',
                                            {'LockedHint': GLib.Variant('b', state['locked'])}, [])))
    elif words[0] == 'sleep':
        emit('system', '/org/freedesktop/login1', 'org.freedesktop.login1.Manager', 'PrepareForSleep',
             words[1] == 'on')
    print('ok', flush=True)
    return True


GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_line)
loop.run()
