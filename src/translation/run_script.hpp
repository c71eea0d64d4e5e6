// Running an embedded script with the toolkit's interpreter.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/process.hpp"

namespace translation::argos_engine {

// The given Argos path, else the one find_argos_binary finds.
std::expected<std::string, std::string> argos_path_or_lookup(const std::optional<std::string>& argos_path);

// `interpreter -c script` through run_command, ended at `deadline` if one is given.
// Failure: "Failed to run python script: {}".
std::expected<util::ProcessOutput, std::string> run_script(const std::string& interpreter, std::string_view script,
                                                           std::optional<util::Deadline> deadline);

// get_installed_languages, with the interpreter stopped at `deadline`.
std::expected<std::vector<std::string>, std::string> installed_languages_by(const std::optional<std::string>& argos_path,
                                                                            util::Deadline deadline);

}  // namespace translation::argos_engine
