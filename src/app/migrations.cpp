/*
 * Supplies the SQL that builds the local database as a numbered list: version 1 creates the OCR
 * history and its date index, version 2 the key-value settings.
 */
#include "app/migrations.hpp"

namespace app {

namespace {

constexpr const char* kCreateOcrRecords = R"sql(
                CREATE TABLE IF NOT EXISTS ocr_records (
                    id INTEGER PRIMARY KEY AUTOINCREMENT,
                    image_path TEXT NOT NULL,
                    image_base64_thumbnail TEXT,
                    ocr_result TEXT NOT NULL,
                    engine_used TEXT NOT NULL,
                    created_at INTEGER NOT NULL
                );
                CREATE INDEX IF NOT EXISTS idx_created_at ON ocr_records(created_at DESC);
            )sql";

constexpr const char* kCreateSettings = R"sql(
                CREATE TABLE IF NOT EXISTS settings (
                    key TEXT PRIMARY KEY,
                    value TEXT NOT NULL
                );
            )sql";

}  // namespace

// A schema change belongs in a new entry with version 3, because existing databases have already
// recorded versions 1 and 2.
std::vector<shell::Migration> migrations() {
  return {
      {1, "create ocr_records table", kCreateOcrRecords},
      {2, "create settings table", kCreateSettings},
  };
}

}  // namespace app
