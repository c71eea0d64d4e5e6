// The desktop clipboard's picture, read through GTK on the main thread.
#pragma once

#include <expected>
#include <string>

#include "app/commands.hpp"

namespace app {

// Must run on the GTK main thread.
std::expected<ClipboardImage, std::string> read_clipboard_on_main();

// From any other thread: hands the read to the main loop and waits for it.
std::expected<ClipboardImage, std::string> read_clipboard_from_task();

}  // namespace app
