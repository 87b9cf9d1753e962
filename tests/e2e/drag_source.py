"""A small GTK window that offers one drag, as a file manager would.

Usage: drag_source.py X Y uris URI...   (offers "text/uri-list")
       drag_source.py X Y text TEXT     (offers "text/plain" only)

The window is placed at X, Y; it prints "ready" once it is shown and "drag-end" when a drag ends.
Run with Debian's /usr/bin/python3 (python3-gi, gir1.2-gtk-3.0).
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    x, y, kind, items = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4:]
    window = Gtk.Window(title="Orvina drag source")
    window.set_default_size(180, 120)
    window.move(x, y)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="drag me"))
    target = "text/uri-list" if kind == "uris" else "text/plain"
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new(target, 0, 0)], Gdk.DragAction.COPY)

    def give(widget, context, selection, info, time):
        if kind == "uris":
            selection.set_uris(items)
        else:
            selection.set_text(items[0], -1)

    area.connect("drag-data-get", give)
    area.connect("drag-end", lambda *args: print("drag-end", flush=True))
    window.add(area)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    GLib.timeout_add(300, lambda: print("ready", flush=True) and False)
    Gtk.main()


if __name__ == "__main__":
    main()
