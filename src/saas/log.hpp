// The cloud client's log lines: "[saas] " and the text, on standard output.
#pragma once

#include <string>
#include <string_view>

#include "util/log.hpp"

namespace saas {

inline void log(std::string_view line) { util::log_line("[saas] " + std::string(line)); }

}  // namespace saas
