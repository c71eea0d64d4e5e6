// Toolkit handles shared between the shell's own sources (never exposed to the app).
#pragma once

#include <gtk/gtk.h>

namespace shell::detail {

// The main window once `Builder::run` created it, else null. Main thread only.
GtkWindow* main_gtk_window();

}  // namespace shell::detail
