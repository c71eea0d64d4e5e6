// The two migrations of the local database, registered for "sqlite:glyphtide.db".
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "shell/shell.hpp"

namespace app {

inline constexpr const char* kDatabaseUrl = "sqlite:glyphtide.db";

// The SQL texts are kept byte for byte: the SQL plug-in records a checksum of each applied text
// and refuses a database whose recorded text differs.
std::vector<shell::Migration> migrations();

}  // namespace app
