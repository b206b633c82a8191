#!/usr/bin/python3
"""A native Wayland window (GTK 3 with GDK_BACKEND=wayland) that fills the
screen in blue, prints "ready", then "focus" whenever it gets the keyboard
focus and "click X Y" for every button press."""
import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

window = Gtk.Window(title="native")
css = Gtk.CssProvider()
css.load_from_data(b"window { background: #3366cc; }")
Gtk.StyleContext.add_provider_for_screen(window.get_screen(), css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
box = Gtk.EventBox()
box.add(Gtk.Label(label="a native Wayland window"))
box.connect("button-press-event", lambda w, e: print(f"click {int(e.x)} {int(e.y)}", flush=True))
window.connect("focus-in-event", lambda w, e: print("focus", flush=True))
window.connect("destroy", Gtk.main_quit)
window.add(box)
window.maximize()
window.show_all()
print("ready", flush=True)
Gtk.main()
