// The two migrations of the local database, laid out exactly as the app registers them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "shell/shell.hpp"

namespace shell_test {

// Builds the SQL with a leading newline, per-line indentation and 12 closing spaces. The
// whitespace counts: an applied migration is refused once its text differs, even by one space, so
// these numbers must not be tidied.
inline std::string layout(const std::vector<std::pair<int, std::string>>& lines) {
  std::string text = "\n";
  for (const auto& [spaces, line] : lines) text += std::string(spaces, ' ') + line + "\n";
  return text + std::string(12, ' ');
}

// The settings text comes to 1 + 54 + 42 + 40 + 19 + 12 = 168 bytes, newlines included, which is
// the size the unit test expects.
inline std::vector<shell::Migration> app_migrations() {
  return {
      {1, "create ocr_records table",
       layout({{16, "CREATE TABLE IF NOT EXISTS ocr_records ("},
               {20, "id INTEGER PRIMARY KEY AUTOINCREMENT,"},
               {20, "image_path TEXT NOT NULL,"},
               {20, "image_base64_thumbnail TEXT,"},
               {20, "ocr_result TEXT NOT NULL,"},
               {20, "engine_used TEXT NOT NULL,"},
               {20, "created_at INTEGER NOT NULL"},
               {16, ");"},
               {16, "CREATE INDEX IF NOT EXISTS idx_created_at ON ocr_records(created_at DESC);"}})},
      {2, "create settings table",
       layout({{16, "CREATE TABLE IF NOT EXISTS settings ("},
               {20, "key TEXT PRIMARY KEY,"},
               {20, "value TEXT NOT NULL"},
               {16, ");"}})},
  };
}

}  // namespace shell_test
