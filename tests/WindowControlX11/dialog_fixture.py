# A GTK 3 application for the window-control and accessibility tests: a main window that reports
# the keys it receives and, with --dialog, a modal dialog that reports its response. Run with
# /usr/bin/python3.
#   --controls     the main window holds a label, an unlabelled check box after it, an "OK" button
#                  and a text field; it reports "clicked OK", "toggled BOOL" and "text VALUE"
#   --late-button  a button "Later" appears 1 s after "OK" is clicked (with --controls)
#   --nodes N      N more labels ("Item 1" …) in the main window
#   --palette      a tool palette beside the main window (a utility window transient for it, as a
#                  Qt::Tool window is); "ready" once both are shown
#   --question     only a question box (a modal message dialog), no main window
# The dialog has the buttons Cancel (response -6), Delete (2), Keep "both" (3) and OK (-5).
import argparse

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib  # noqa: E402

GLib.set_prgname("movlark-dialog-fixture")  # WM_CLASS class "Movlark-dialog-fixture"

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--dialog", action="store_true")
parser.add_argument("--controls", action="store_true")
parser.add_argument("--late-button", action="store_true")
parser.add_argument("--nodes", type=int, default=0)
parser.add_argument("--palette", action="store_true")
parser.add_argument("--question", action="store_true")
options = parser.parse_args()


def say(*words):
    print(*words, flush=True)


window = Gtk.Window(title="Fixture main")
window.set_default_size(400, 300)
window.connect("key-press-event", lambda _w, event: say("key on main window", Gdk.keyval_name(event.keyval)))
window.connect("destroy", Gtk.main_quit)

box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
if options.controls:
    box.add(Gtk.Label(label="Enable sync"))
    check = Gtk.CheckButton()  # no label of its own: the label before it names it
    check.connect("toggled", lambda c: say("toggled", c.get_active()))
    box.add(check)
    ok = Gtk.Button(label="OK")

    def on_ok(_button):
        say("clicked OK")
        if options.late_button:
            GLib.timeout_add(1000, add_late_button)

    ok.connect("clicked", on_ok)
    box.add(ok)
    entry = Gtk.Entry()
    entry.connect("changed", lambda e: say("text", e.get_text()))
    box.add(entry)
if options.nodes > 0:
    items = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    for i in range(options.nodes):
        items.add(Gtk.Label(label="Item %d" % (i + 1)))
    scroller = Gtk.ScrolledWindow()
    scroller.set_min_content_height(100)
    scroller.add(items)
    box.pack_start(scroller, True, True, 0)
window.add(box)
if not options.question:
    window.show_all()


def add_late_button():
    later = Gtk.Button(label="Later")
    later.connect("clicked", lambda _b: say("clicked Later"))
    box.add(later)
    later.show()
    return False


def show_dialog():
    dialog = Gtk.Dialog(title="Fixture dialog", transient_for=window, modal=True)
    dialog.add_button("Cancel", Gtk.ResponseType.CANCEL)
    dialog.add_button("Delete", 2)
    dialog.add_button('Keep "both"', 3)
    dialog.add_button("OK", Gtk.ResponseType.OK)

    def on_response(d, response):
        say("dialog response", int(response))
        d.destroy()

    dialog.connect("response", on_response)
    dialog.connect("map-event", lambda *_: say("ready"))
    dialog.show_all()
    return False


def show_palette(*_):
    palette = Gtk.Window(title="Fixture palette", type_hint=Gdk.WindowTypeHint.UTILITY)
    palette.set_transient_for(window)
    palette.set_default_size(120, 240)
    palette.add(Gtk.Label(label="Tools"))
    palette.connect("map-event", lambda *_: say("ready"))
    palette.show_all()
    return False


def show_question():
    question = Gtk.MessageDialog(
        modal=True, message_type=Gtk.MessageType.QUESTION, buttons=Gtk.ButtonsType.YES_NO, text="Go on?"
    )
    question.set_title("Fixture question")
    question.connect("response", lambda d, response: (say("question response", int(response)), Gtk.main_quit()))
    question.connect("map-event", lambda *_: say("ready"))
    question.show_all()


def on_main_mapped(*_):
    if options.palette:
        GLib.idle_add(show_palette)
    elif not options.dialog:
        say("ready")


if options.question:
    show_question()
else:
    window.connect("map-event", on_main_mapped)
    if options.dialog:
        GLib.timeout_add(200, show_dialog)
Gtk.main()
