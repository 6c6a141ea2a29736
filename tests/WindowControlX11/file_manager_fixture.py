# A stand-in file manager for the window-control tests: owns org.freedesktop.FileManager1 on the
# session bus and opens one GTK 3 window per ShowFolders call, printing the folder URIs it was
# asked for. Run with /usr/bin/python3.
import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib  # noqa: E402

GLib.set_prgname("movlark-finder-fixture")  # WM_CLASS class "Movlark-finder-fixture"

from gi.repository import Gio, Gtk  # noqa: E402

INTERFACE = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>
"""


def on_call(_connection, _sender, _path, _interface, method, parameters, invocation):
    if method != "ShowFolders":
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)
        return
    uris, _startup = parameters.unpack()
    for uri in uris:
        print("show", uri, flush=True)
        window = Gtk.Window(title=uri)
        window.set_default_size(500, 300)
        window.show_all()
    invocation.return_value(None)


def on_bus(connection, _name):
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    connection.register_object("/org/freedesktop/FileManager1", info, on_call, None, None)


def on_name(_connection, _name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1", Gio.BusNameOwnerFlags.NONE,
                 on_bus, on_name, lambda *_: print("name lost", flush=True))
Gtk.main()
