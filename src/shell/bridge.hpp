// Internal pieces of the page bridge shared by the shell's sources and its unit tests.
#pragma once

#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace shell {

inline constexpr std::string_view kAppOrigin = "glyphtide://localhost";

// Whether `uri` is on the app's own origin (glyphtide://localhost/...).
bool on_app_origin(std::string_view uri);

// Letters, digits, '-', '/', ':' and '_', at least one.
bool valid_event_name(std::string_view name);

// The document-start script that defines window.__GLYPHTIDE_IPC__.
std::string bridge_script(const std::string& os_version);

// The script that hands one event to the page's listeners.
std::string dispatch_script(const std::string& event, const Json& payload);

// The reply text of one call: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
std::string reply_text(bool ok, const Json& value);

}  // namespace shell
