"""A small window at the top left of the screen that offers one file for dragging, the way a
file manager does: python3 drag_source.py <file>. Says "ready" once it is on screen."""

import sys

import gi
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402

SIZE = 120


def main():
    uri = GLib.filename_to_uri(sys.argv[1], None)
    window = Gtk.Window(title="drag-source")
    window.set_default_size(SIZE, SIZE)
    window.move(0, 0)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="file"))
    window.add(area)
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    area.drag_source_add_uri_targets()

    def give(_widget, _context, data, _info, _time):
        data.set_uris([uri])
    area.connect("drag-data-get", give)

    def mapped(*_):
        print("ready", flush=True)
    window.connect("map-event", mapped)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
