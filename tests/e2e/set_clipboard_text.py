# Owns the desktop clipboard with a text until stdin closes (test helper).
#   python3 set_clipboard_text.py <text>
# Prints "ready" once it owns the clipboard and "served" each time a program has read it.
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

TEXT = sys.argv[1]
CLIPBOARD = Gdk.Atom.intern("CLIPBOARD", False)
owner = Gtk.Invisible()
owner.realize()
for target in ("UTF8_STRING", "STRING", "TEXT", "text/plain;charset=utf-8", "text/plain"):
    Gtk.selection_add_target(owner, CLIPBOARD, Gdk.Atom.intern(target, False), 0)


def announce_served():
    # The answer goes out after this handler returns; a round trip to the server makes sure
    # it has reached the reader before "served" is reported.
    Gdk.Display.get_default().sync()
    print("served", flush=True)
    return False


def on_get(_widget, data, _info, _time):
    data.set_text(TEXT, -1)
    GLib.idle_add(announce_served)


owner.connect("selection-get", on_get)


def claim():
    if not Gtk.selection_owner_set(owner, CLIPBOARD, Gdk.CURRENT_TIME):
        sys.exit("could not own the clipboard")
    print("ready", flush=True)
    return False


GLib.idle_add(claim)
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                  lambda *_: Gtk.main_quit())
Gtk.main()
