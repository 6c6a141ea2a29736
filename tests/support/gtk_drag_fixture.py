# A GTK 3 program for the drag-and-drop tests, as a GTK file manager, mail or chat program is on
# either end of a drag. Run with /usr/bin/python3 (python3-gi, gir1.2-gtk-3.0).
#   --target X Y       a 300 x 200 window at X,Y that takes drops of text/uri-list as a GTK
#                      program does (Gtk.DestDefaults.ALL: motion answered, data asked for at the
#                      drop). It prints "motion TYPES" once per drag, then "dropped URI" for each
#                      URI that arrives, or "no data" when the drop brought none.
#     --accept TYPE    takes TYPE instead (text/plain, text/x-moz-url, …) and prints what arrives
#                      as "data TYPE HEX" (the bytes in hexadecimal).
#   --source X Y FILE… a 300 x 200 window at X,Y that drags FILE… (as file: URIs in text/uri-list)
#                      when a press on it moves; it prints "sent TYPE" when a target asks for the
#                      data and "ended ACTION" when the drag is over.
# Both print "ready" once the window is mapped and drawn, and keep running until killed.
import argparse
import pathlib

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib  # noqa: E402

GLib.set_prgname("movlark-drag-fixture")  # WM_CLASS class "Movlark-drag-fixture"

from gi.repository import Gdk, Gtk  # noqa: E402

parser = argparse.ArgumentParser()
mode = parser.add_mutually_exclusive_group(required=True)
mode.add_argument("--target", nargs=2, type=int, metavar=("X", "Y"))
mode.add_argument("--source", nargs="+", metavar="X Y FILE")
parser.add_argument("--accept", default="text/uri-list")
options = parser.parse_args()


def say(*words):
    print(*words, flush=True)


URI_LIST = Gtk.TargetEntry.new("text/uri-list", 0, 0)

window = Gtk.Window(title="Drag fixture")
window.set_default_size(300, 200)
area = Gtk.EventBox()
label = Gtk.Label()
area.add(label)
window.add(area)
window.connect("destroy", Gtk.main_quit)

if options.target:
    x, y = options.target
    label.set_text("Drop here")
    accepted = Gtk.TargetEntry.new(options.accept, 0, 0)
    area.drag_dest_set(Gtk.DestDefaults.ALL, [accepted], Gdk.DragAction.COPY)
    seen = {"motion": False}

    def on_motion(_widget, context, _x, _y, _time):
        if not seen["motion"]:
            seen["motion"] = True
            say("motion", " ".join(str(t) for t in context.list_targets()))
        return False  # DestDefaults.MOTION answers

    def on_leave(_widget, _context, _time):
        seen["motion"] = False

    def on_received(_widget, _context, _x, _y, data, _info, _time):
        seen["motion"] = False
        raw = data.get_data() if data is not None and data.get_length() >= 0 else None
        if not raw:
            say("no data")
        elif options.accept != "text/uri-list":
            say("data", options.accept, raw.hex())
        else:
            for uri in data.get_uris():
                say("dropped", uri)

    area.connect("drag-motion", on_motion)
    area.connect("drag-leave", on_leave)
    area.connect("drag-data-received", on_received)
else:
    if len(options.source) < 3:
        parser.error("--source needs X Y and at least one file")
    x, y = int(options.source[0]), int(options.source[1])
    uris = [pathlib.Path(f).absolute().as_uri() for f in options.source[2:]]
    label.set_text("Drag from here")
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [URI_LIST], Gdk.DragAction.COPY)

    def on_get(_widget, _context, data, _info, _time):
        say("sent", data.get_target().name())
        data.set_uris(uris)

    def on_end(_widget, context):
        say("ended", context.get_selected_action().value_names[0] if context.get_selected_action() else "none")

    area.connect("drag-data-get", on_get)
    area.connect("drag-end", on_end)

window.move(x, y)


def on_mapped(*_):
    # Drawn by the next frame; a short pause lets the window manager place it first.
    GLib.timeout_add(200, lambda: say("ready") and False)
    return False


window.connect("map-event", on_mapped)
window.show_all()
Gtk.main()
