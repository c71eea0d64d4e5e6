// Building messages from text and numbers.
#pragma once

#include <sstream>
#include <string>

namespace zeln {

template <typename... Args>
std::string str(const Args&... args) {
  std::ostringstream out;
  (out << ... << args);
  return out.str();
}

}  // namespace zeln
