// The SQL plug-in's database layer: one SQLite connection, migrations with checksums, and
// statements whose $N parameters bind by name to the call's values.
#pragma once

#include <sqlite3.h>

#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace shell::sql {

// Hex SHA-256 of a migration's text, as recorded per applied version.
std::string migration_checksum(const std::string& text);

// The database file of a connection string, or the refusal. Only "sqlite:glyphtide.db"
// (resolved under `local_data`) and "sqlite:<local_data>/glyphtide.db" are accepted.
std::expected<std::filesystem::path, std::string> database_file(const std::string& db,
                                                                const std::filesystem::path& local_data);

class Database {
 public:
  static std::expected<std::unique_ptr<Database>, std::string> open(const std::filesystem::path& file);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Applies, in version order inside one transaction, the migrations not yet recorded; fails
  // when a recorded version's text differs from the registered one.
  std::expected<void, std::string> migrate(std::vector<Migration> migrations);
  // Runs every statement of `query`; answers [rowsAffected, lastInsertId].
  std::expected<Json, std::string> execute(const std::string& query, const Json& values);
  // Runs every statement of `query`; answers the rows as objects keyed by column name.
  std::expected<Json, std::string> select(const std::string& query, const Json& values);

 private:
  explicit Database(sqlite3* handle) : db_(handle) {}
  std::expected<void, std::string> run(const std::string& query, const Json& values, Json* rows);
  std::expected<void, std::string> exec(const char* sql);
  std::string error() const;

  sqlite3* db_;
  std::mutex mutex_;
};

}  // namespace shell::sql
