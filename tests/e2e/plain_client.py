"""Another application for the suites: a GTK window of one plain colour and
nothing else (not even a cursor over it), titled after its first argument,
which stays until it is killed. Under a tiling compositor it fills its
workspace, so whatever lies above it stands out on screenshots."""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

COLOUR = (0x30, 0x50, 0xA0)


def main():
    title = sys.argv[1] if len(sys.argv) > 1 else "Plain client"
    style = Gtk.CssProvider()
    style.load_from_data(b"window { background: #%02x%02x%02x; }" % COLOUR)
    window = Gtk.Window(title=title)
    window.get_style_context().add_provider(style, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    window.set_default_size(640, 480)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    surface = window.get_window()
    surface.set_cursor(Gdk.Cursor.new_for_display(surface.get_display(), Gdk.CursorType.BLANK_CURSOR))
    Gtk.main()


if __name__ == "__main__":
    main()
