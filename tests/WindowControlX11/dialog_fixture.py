# A GTK 3 application for the window-control tests: a main window that reports the keys it
# receives and, with --dialog, a modal dialog that reports its response. Run with /usr/bin/python3.
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib  # noqa: E402

GLib.set_prgname("movlark-dialog-fixture")  # WM_CLASS class "Movlark-dialog-fixture"

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

window = Gtk.Window(title="Fixture main")
window.set_default_size(400, 300)
window.connect("key-press-event",
               lambda _w, event: print("key on main window", Gdk.keyval_name(event.keyval), flush=True))
window.connect("destroy", Gtk.main_quit)
window.show_all()


def show_dialog():
    dialog = Gtk.Dialog(title="Fixture dialog", transient_for=window, modal=True)
    dialog.add_button("OK", Gtk.ResponseType.OK)

    def on_response(d, response):
        print("dialog response", int(response), flush=True)
        d.destroy()

    dialog.connect("response", on_response)
    dialog.connect("map-event", lambda *_: print("ready", flush=True))
    dialog.show_all()
    return False


if "--dialog" in sys.argv:
    GLib.timeout_add(200, show_dialog)
else:
    window.connect("map-event", lambda *_: print("ready", flush=True))
Gtk.main()
