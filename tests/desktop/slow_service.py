#!/usr/bin/python3
"""A D-Bus service that is slow to start: started by the bus, it writes its
process id to the file given as the first argument, waits the seconds given
as the third, then takes the bus name given as the second and serves nothing
on it."""
import os
import sys
import time

from gi.repository import Gio, GLib

marker, name, delay = sys.argv[1], sys.argv[2], float(sys.argv[3])
with open(marker + ".part", "w") as f:
    f.write(str(os.getpid()))
os.rename(marker + ".part", marker)
time.sleep(delay)
Gio.bus_own_name(Gio.BusType.SESSION, name, Gio.BusNameOwnerFlags.NONE, None, None, None)
GLib.MainLoop().run()
