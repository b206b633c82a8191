#!/usr/bin/python3
"""A native Wayland window (GTK with GDK_BACKEND=wayland) for the busy tests.
Prints "ready" once shown; lines on standard input: "fullscreen",
"unfullscreen", each answered "ok"."""
import sys

import gi

gi.require_version('Gtk', '3.0')
from gi.repository import GLib, Gtk  # noqa: E402

window = Gtk.Window(title='wendo test window')
window.set_default_size(320, 200)
window.connect('destroy', Gtk.main_quit)


def on_line(channel, condition):
    line = sys.stdin.readline()
    if not line:
        Gtk.main_quit()
        return False
    word = line.strip()
    if word == 'fullscreen':
        window.fullscreen()
    elif word == 'unfullscreen':
        window.unfullscreen()
    print('ok', flush=True)
    return True


def shown(*_):
    print('ready', flush=True)


window.connect('map-event', shown)
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_line)
window.show_all()
Gtk.main()
