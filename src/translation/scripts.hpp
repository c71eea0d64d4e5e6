// The Python scripts of scripts/, embedded unchanged at build time.
#pragma once

#include <string_view>

namespace translation::scripts {

extern const std::string_view available_languages;
extern const std::string_view installed_languages;
extern const std::string_view version;
extern const std::string_view translate;

}  // namespace translation::scripts
