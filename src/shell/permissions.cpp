/*
 * Splits a plug-in call's name into plug-in and command, checks that pair against a fixed table,
 * and tests addresses against glob patterns. The pair made by parse_plugin_command is what
 * check_permission takes. opener_allows stands apart and tries glob_match on its patterns until
 * one fits. The tables are constants, so the functions share no mutable state.
 */
#include "shell/permissions.hpp"

#include <array>
#include <utility>

namespace shell {

std::optional<PluginCommand> parse_plugin_command(std::string_view name) {
  constexpr std::string_view prefix = "plugin:";
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  auto bar = name.find('|');
  // For "plugin:sql|select" the bar is at 3, giving "sql" and "select"; an empty half on either
  // side yields nothing.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size()) return std::nullopt;
  return PluginCommand{std::string(name.substr(0, bar)), std::string(name.substr(bar + 1))};
}

namespace {

// Only what the page calls is granted; every window setter and the whole file-system
// plug-in stay out.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kAllowed{{
    {"dialog", "open"},
    {"dialog", "save"},
    {"event", "listen"},
    {"event", "unlisten"},
    {"opener", "open_url"},
    {"path", "join"},
    {"path", "resolve_directory"},
    {"sql", "close"},
    {"sql", "execute"},
    {"sql", "load"},
    {"sql", "select"},
}};

constexpr std::array<std::string_view, 4> kOpenerScope{"mailto:*", "tel:*", "http://*", "https://*"};

}  // namespace

std::expected<void, std::string> check_permission(const PluginCommand& command) {
  for (auto [plugin, name] : kAllowed)
    if (plugin == command.plugin && name == command.command) return {};
  return std::unexpected(command.plugin + "." + command.command +
                         " not allowed: the command is not granted to the window \"main\"");
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with back-tracking to the last star.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // The last star takes one more character and matching restarts behind it: "*ab" on "aab"
      // fails at the second "a", mark becomes 1, and "ab" then matches.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool opener_allows(std::string_view url) {
  for (auto pattern : kOpenerScope)
    if (glob_match(pattern, url)) return true;
  return false;
}

}  // namespace shell
