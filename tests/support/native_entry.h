#pragma once

// The native Wayland window the desktop fixtures paste into: a GTK 3 entry
// run by python3-gi, given its title, a file and an initial text. It writes
// its text to the file on every change and obeys FILE.cmd ("select": select
// all of it, which sets the primary selection).

namespace murmaline::testing {

inline constexpr char const* native_entry_script = R"(
import os, sys
from gi.repository import GLib
GLib.set_prgname("murmaline-test-entry")
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
title, path, initial = sys.argv[1], sys.argv[2], sys.argv[3]
window = Gtk.Window(title=title)
entry = Gtk.Entry()
window.add(entry)
def save(*_):
    with open(path + ".tmp", "w") as f:
        f.write(entry.get_text())
    os.rename(path + ".tmp", path)
entry.connect("changed", save)
entry.set_text(initial)
save()
def commands():
    if os.path.exists(path + ".cmd"):
        line = open(path + ".cmd").read().strip()
        os.remove(path + ".cmd")
        if line == "select":
            entry.grab_focus()
            entry.select_region(0, -1)
    return True
GLib.timeout_add(30, commands)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
)";

}
