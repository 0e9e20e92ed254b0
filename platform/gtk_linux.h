// Shared between the GTK implementation files of platform/ (not part of the
// platform interface).
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <string>

namespace platform::gtk {

// True on the thread that runs the window loop.
bool on_loop_thread();

// A picture from PNG bytes; null when they do not decode. The caller owns it.
GdkPixbuf* pixbuf_from_png(const std::string& png);

// Sets up the web views' shared context (storage in `data_dir`). Once, from
// ui_start.
void init_web(const std::filesystem::path& data_dir);

// Asks the user for a folder, or for a zip file, with a chooser owned by
// `parent`; `done` gets the full path, or "" when cancelled or failing.
void pick_path(GtkWindow* parent, bool folder, std::function<void(std::string)> done);

// Opens an http or https address in the default browser; other addresses
// are ignored.
void open_external(const std::string& uri);

}  // namespace platform::gtk
