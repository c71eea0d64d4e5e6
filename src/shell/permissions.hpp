// What the page may call: the table of allowed plug-in commands and the opener's address scope.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct PluginCommand {
  std::string plugin;   // "sql"
  std::string command;  // "select"
};

// Splits "plugin:NAME|CMD"; nothing for any other name (the app's own commands).
std::optional<PluginCommand> parse_plugin_command(std::string_view name);

// Whether the window's grant allows the plug-in command. The app's own commands need no
// permission and are not looked up here. Failure: the refusal text the page receives.
std::expected<void, std::string> check_permission(const PluginCommand& command);

// Glob match where '*' stands for any run of characters (also none).
bool glob_match(std::string_view pattern, std::string_view text);

// Whether `url` is in the opener's scope ("mailto:*", "tel:*", "http://*", "https://*").
bool opener_allows(std::string_view url);

}  // namespace shell
