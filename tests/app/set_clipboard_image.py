# Puts a PNG file on the desktop clipboard and keeps owning it for a while (test helper).
#   python3 set_clipboard_image.py <png> <seconds>
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import Gdk, GdkPixbuf, GLib, Gtk  # noqa: E402

pixbuf = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])
clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
clipboard.set_image(pixbuf)
GLib.timeout_add_seconds(int(sys.argv[2]), Gtk.main_quit)
Gtk.main()
