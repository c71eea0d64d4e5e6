// run_install_command: the one installation step of the Argos Translate guide, in a terminal.
#include "app/commands.hpp"
#include "util/process.hpp"
#include "util/text.hpp"

namespace app {

std::expected<void, std::string> run_install_command(const std::string& command) {
  // Only this exact command is ever run, so the page cannot have anything else executed.
  static constexpr std::string_view kAccepted = "pip install argostranslate";
  const std::string_view trimmed = util::trim(command);
  if (trimmed != kAccepted) return std::unexpected(std::string("Unsupported install command"));
  const std::string line = std::string(trimmed) + "; read -p 'Press Enter to close...' line";
  static const std::pair<const char*, const char*> kTerminals[] = {
      {"x-terminal-emulator", "-e"}, {"gnome-terminal", "--"}, {"konsole", "-e"}, {"xterm", "-e"}};
  for (const auto& [program, option] : kTerminals) {
    if (util::spawn_detached(program, {option, "bash", "-c", line})) return {};
  }
  return std::unexpected(std::string("No supported terminal emulator found"));
}

}  // namespace app
