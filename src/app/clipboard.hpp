// The desktop clipboard's picture, read through GTK.
#pragma once

#include <expected>
#include <string>

#include "app/commands.hpp"

namespace app {

// From a task thread (never the main thread, which must stay free to serve the transfer): the
// main loop takes the picture's bytes from the clipboard's owner without waiting for them, and
// this thread decodes them.
std::expected<ClipboardImage, std::string> read_clipboard_from_task();

}  // namespace app
