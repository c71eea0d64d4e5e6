// The page-load and window-event handlers.
#pragma once

#include "shell/shell.hpp"

namespace app {

// Shows the window at every page-load notification, whatever its kind.
void handle_page_load(shell::Window& window, const shell::PageLoad& load);

// Turns drag-and-drop into "file-drop-hover", "file-drop" and "file-drop-cancelled" events.
void handle_window_event(shell::App& app, const shell::WindowEvent& event);

}  // namespace app
