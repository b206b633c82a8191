#!/usr/bin/python3
"""Clicks at points of headless mutter's screen through its remote desktop
interface (org.gnome.Mutter.RemoteDesktop) on the session bus:
    mutter_click.py X Y [X Y ...]
The pointer is first pushed into the top left corner, so the relative move
that follows lands on the point. The session ends with this process."""
import sys
import time

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION)


def call(path, iface, method, args=None):
    return bus.call_sync("org.gnome.Mutter.RemoteDesktop", path, iface, method, args, None, 0, -1, None)


session = call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop", "CreateSession").unpack()[0]
S = "org.gnome.Mutter.RemoteDesktop.Session"
call(session, S, "Start")
points = list(map(float, sys.argv[1:]))
BTN_LEFT = 272
for x, y in zip(points[0::2], points[1::2]):
    call(session, S, "NotifyPointerMotionRelative", GLib.Variant("(dd)", (-5000.0, -5000.0)))
    time.sleep(0.1)
    call(session, S, "NotifyPointerMotionRelative", GLib.Variant("(dd)", (x, y)))
    time.sleep(0.3)
    call(session, S, "NotifyPointerButton", GLib.Variant("(ib)", (BTN_LEFT, True)))
    call(session, S, "NotifyPointerButton", GLib.Variant("(ib)", (BTN_LEFT, False)))
    time.sleep(0.3)
    print("clicked", int(x), int(y), flush=True)
call(session, S, "Stop")
