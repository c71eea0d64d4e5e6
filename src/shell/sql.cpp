/*
 * Answers the page's SQL calls by queueing them to one worker thread that owns the open SQLite
 * connections. SqlPlugin::handle pushes a job, and Shared::answer checks the arguments, finds or
 * opens the Database and resolves or rejects the call. A load must succeed before execute or
 * select can use the same connection string, because load opens the file and applies the
 * migrations. Inside Database, the public methods take the mutex and the private run and exec rely
 * on it being held. Failures travel up as error strings, and exceptions are caught at the job's
 * edge.
 */
#include "shell/sql.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <map>
#include <memory>
#include <thread>

#include "runtime/runtime.hpp"

namespace shell::sql {

std::string migration_checksum(const std::string& text) {
  // GLib allocates the string, so it is copied and then freed here. The digest covers the exact
  // bytes, so even a changed space in a migration gives another checksum and makes migrate refuse
  // it.
  gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()), text.size());
  std::string out(hex);
  g_free(hex);
  return out;
}

std::expected<std::filesystem::path, std::string> database_file(const std::string& db,
                                                                const std::filesystem::path& local_data) {
  constexpr std::string_view prefix = "sqlite:";
  const std::filesystem::path expected = local_data / "glyphtide.db";
  if (db == "sqlite:glyphtide.db") return expected;
  if (db.starts_with(prefix)) {
    // Normalising lets different spellings of the same path compare equal: with local_data "/d",
    // "sqlite:/d/x/../glyphtide.db" becomes "/d/glyphtide.db" and is accepted. This works on text
    // alone and does not resolve links.
    std::filesystem::path file = std::filesystem::path(db.substr(prefix.size())).lexically_normal();
    if (file == expected.lexically_normal()) return expected;
  }
  return std::unexpected("database " + db + " is not one of the application's databases");
}

std::expected<std::unique_ptr<Database>, std::string> Database::open(const std::filesystem::path& file) {
  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &handle,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
                           nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails. Its message belongs to that
    // handle, so it is copied before the close; closing a null handle does nothing.
    std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
    sqlite3_close(handle);
    return std::unexpected("unable to open database file " + file.string() + ": " + message);
  }
  // A statement that meets another connection's lock retries for up to 5000 milliseconds before it
  // fails as busy.
  sqlite3_busy_timeout(handle, 5000);
  return std::unique_ptr<Database>(new Database(handle));
}

// Closing succeeds only when no statement is left unfinalized, which holds because run finalizes
// its statements before it returns.
Database::~Database() { sqlite3_close(db_); }

std::string Database::error() const { return sqlite3_errmsg(db_); }

// Runs SQL text without parameters, which may hold several statements. The caller must hold
// mutex_. SQLite allocates the message, so it is copied and released with sqlite3_free, which
// accepts null.
std::expected<void, std::string> Database::exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : error();
    sqlite3_free(message);
    return std::unexpected(text);
  }
  return {};
}

namespace {

// Finalizes the statement on every way out of a loop round in run, early returns included;
// finalizing null does nothing.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

// Binds each parameter of the statement: "$N", "?N" and ":N" by their number N (values[N-1]),
// so the same number used twice binds the same value; bare "?" by position.
std::expected<void, std::string> bind(sqlite3_stmt* stmt, const Json& values) {
  int count = sqlite3_bind_parameter_count(stmt);
  size_t next_positional = 0;
  for (int i = 1; i <= count; ++i) {
    // SQLite numbers "$N" parameters by first appearance, not by N. In "$2, $1" the parameter at i
    // = 1 is named "$2", so it must take values[1]; the name decides, not i.
    const char* name = sqlite3_bind_parameter_name(stmt, i);
    size_t index;
    if (!name) {
      index = next_positional++;
    } else {
      std::string_view digits(name + 1);
      if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::unexpected(std::string("unsupported parameter name ") + name);
      // A number too large for stoul throws, and the catch in the queued job turns that into a
      // rejection.
      index = std::stoul(std::string(digits));
      if (index == 0) return std::unexpected(std::string("unsupported parameter name ") + name);
      --index;
    }
    if (!values.is_array() || index >= values.size())
      return std::unexpected("no value given for parameter " + (name ? std::string(name) : std::to_string(index + 1)));
    const Json& v = values[index];
    int rc;
    if (v.is_null()) rc = sqlite3_bind_null(stmt, i);
    else if (v.is_boolean()) rc = sqlite3_bind_int(stmt, i, v.get<bool>() ? 1 : 0);
    else if (v.is_number_integer()) rc = sqlite3_bind_int64(stmt, i, v.get<sqlite3_int64>());
    else if (v.is_number()) rc = sqlite3_bind_double(stmt, i, v.get<double>());
    else if (v.is_string()) {
      const std::string& s = v.get_ref<const std::string&>();
      rc = sqlite3_bind_text64(stmt, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
      // Arrays and objects are stored as their JSON text, with invalid UTF-8 replaced instead of
      // throwing. SQLITE_TRANSIENT makes SQLite copy the text, which is essential here since s is
      // gone before the statement is stepped.
      std::string s = v.dump(-1, ' ', false, Json::error_handler_t::replace);
      rc = sqlite3_bind_text64(stmt, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) return std::unexpected(std::string("cannot bind a value: ") + sqlite3_errstr(rc));
  }
  return {};
}

Json column_value(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      return static_cast<long long>(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, column);
    case SQLITE_TEXT: {
      auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      // The explicit length keeps text that contains a NUL character whole.
      std::string s(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
      return s;
    }
    case SQLITE_BLOB: {
      auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
      // A blob becomes an array of numbers from 0 to 255. Binding such an array again stores JSON
      // text, not a blob. An empty blob gives an empty array.
      Json bytes = Json::array();
      for (int k = 0, n = sqlite3_column_bytes(stmt, column); k < n; ++k) bytes.push_back(data[k]);
      return bytes;
    }
    default:
      return nullptr;
  }
}

}  // namespace

// Compiles and steps one statement at a time, with prepare moving tail past the one it compiled.
// All statements bind from the same values, so "$1" means values[0] in each. No transaction is
// opened here: if the second statement fails, the first one's changes stay unless the caller began
// a transaction. The caller must hold mutex_.
std::expected<void, std::string> Database::run(const std::string& query, const Json& values, Json* rows) {
  const char* tail = query.c_str();
  const char* end = tail + query.size();
  while (tail < end) {
    Statement s;
    if (sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &s.stmt, &tail) != SQLITE_OK)
      return std::unexpected(error());
    if (!s.stmt) continue;  // white space or a comment
    if (auto bound = bind(s.stmt, values); !bound) return bound;
    int rc;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
      // Without a rows target the results are still stepped through, so the statement runs to its
      // end.
      if (!rows) continue;
      Json row = Json::object();
      // Columns are keyed by name, so two columns both called "id" leave one entry with the later
      // value.
      for (int c = 0, n = sqlite3_column_count(s.stmt); c < n; ++c) row[sqlite3_column_name(s.stmt, c)] = column_value(s.stmt, c);
      rows->push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) return std::unexpected(error());
  }
  return {};
}

std::expected<Json, std::string> Database::execute(const std::string& query, const Json& values) {
  std::lock_guard lock(mutex_);
  sqlite3_int64 before = sqlite3_total_changes64(db_);
  if (auto done = run(query, values, nullptr); !done) return std::unexpected(done.error());
  // The change counter runs for the connection's whole life, so the difference covers all
  // statements of the query, trigger changes included: 10 before and 13 after give 3. The row id
  // is the connection's latest insert, so an UPDATE reports an older one, or 0 if nothing was
  // inserted yet.
  return Json::array({sqlite3_total_changes64(db_) - before, sqlite3_last_insert_rowid(db_)});
}

std::expected<Json, std::string> Database::select(const std::string& query, const Json& values) {
  std::lock_guard lock(mutex_);
  Json rows = Json::array();
  if (auto done = run(query, values, &rows); !done) return std::unexpected(done.error());
  return rows;
}

std::expected<void, std::string> Database::migrate(std::vector<Migration> migrations) {
  std::lock_guard lock(mutex_);
  std::sort(migrations.begin(), migrations.end(), [](const auto& a, const auto& b) { return a.version < b.version; });
  // IMMEDIATE takes the write lock at once, so no other connection can apply the same migrations
  // between the check and the insert below.
  if (auto begun = exec("BEGIN IMMEDIATE"); !begun) return std::unexpected("cannot start the migrations: " + begun.error());
  // The message is built before the rollback runs, so a later SQLite call cannot overwrite the
  // error text. The rollback also undoes migrations applied earlier in this call.
  auto fail = [&](std::string message) -> std::expected<void, std::string> {
    exec("ROLLBACK");
    return std::unexpected(std::move(message));
  };
  if (auto made = exec("CREATE TABLE IF NOT EXISTS _glyphtide_migrations (version INTEGER PRIMARY KEY, "
                       "description TEXT NOT NULL, checksum TEXT NOT NULL, applied_at INTEGER NOT NULL)");
      !made)
    return fail("cannot record migrations: " + made.error());
  for (const auto& m : migrations) {
    Json recorded = Json::array();
    if (auto found = run("SELECT checksum FROM _glyphtide_migrations WHERE version = $1", Json::array({m.version}),
                         &recorded);
        !found)
      return fail("cannot read the applied migrations: " + found.error());
    std::string checksum = migration_checksum(m.sql);
    if (!recorded.empty()) {
      // A recorded version is skipped only if its text is unchanged. A version listed twice
      // follows the same rule, as the first one's row is already visible in this transaction.
      if (recorded[0]["checksum"] != checksum)
        return fail("migration " + std::to_string(m.version) + " was previously applied but has been modified");
      continue;
    }
    // The text must not manage its own transaction: SQLite refuses a nested BEGIN, and a COMMIT
    // would end this one early.
    if (auto applied = exec(m.sql.c_str()); !applied)
      return fail("migration " + std::to_string(m.version) + " failed: " + applied.error());
    if (auto noted = run("INSERT INTO _glyphtide_migrations (version, description, checksum, applied_at) "
                         "VALUES ($1, $2, $3, strftime('%s','now'))",
                         Json::array({m.version, m.description, checksum}), nullptr);
        !noted)
      return fail("cannot record migration " + std::to_string(m.version) + ": " + noted.error());
  }
  if (auto committed = exec("COMMIT"); !committed) return fail("cannot commit the migrations: " + committed.error());
  return {};
}

namespace {

// The plug-in runs every database call on one worker thread, in the order the page made
// them, so the main thread never waits on the disk.
class SqlPlugin : public Plugin {
 public:
  explicit SqlPlugin(std::vector<std::pair<std::string, std::vector<Migration>>> migrations)
      : shared_(std::make_shared<Shared>()) {
    for (auto& [db, list] : migrations) shared_->migrations[db] = std::move(list);
    // The detached thread holds its own reference to Shared, so the queue and connections stay
    // valid after the plug-in is destroyed. The loop ends when pop gives nothing.
    std::thread([shared = shared_] {
      while (auto job = shared->jobs.pop()) (*job)();
    }).detach();
  }
  ~SqlPlugin() override { shared_->jobs.close(); }

  std::string name() const override { return "sql"; }

  void handle(const std::string& command, const Invoke& call) override {
    if (command != "load" && command != "execute" && command != "select" && command != "close")
      return call.reject("Command plugin:sql|" + command + " not found");
    // The folder is looked up here and copied into the job with the command and the call, so the
    // job needs nothing from the plug-in object itself.
    std::filesystem::path local_data = call.app().local_data_dir();
    shared_->jobs.push([shared = shared_, command, call, local_data] {
      try {
        shared->answer(command, call, local_data);
      } catch (const std::exception& e) {
        call.reject(e.what());
      }
    });
  }

 private:
  struct Shared {
    runtime::BlockingQueue<std::function<void()>> jobs;
    std::map<std::string, std::vector<Migration>> migrations;
    // Used only by jobs on the worker thread, so it needs no lock. Keys are the strings the page
    // sent, so later calls must spell the database as load did.
    std::map<std::string, std::unique_ptr<Database>> open;

    static std::string text_arg(const Json& args, const char* key) {
      if (!args.contains(key) || !args[key].is_string()) throw std::runtime_error(std::string("missing ") + key);
      return args[key].get<std::string>();
    }

    void answer(const std::string& command, const Invoke& call, const std::filesystem::path& local_data) {
      const Json& args = call.payload().json();
      if (command == "close") {
        // Erasing an entry destroys its Database and closes the connection. A name that is not
        // open still resolves to true.
        if (args.contains("db") && args["db"].is_string()) open.erase(args["db"].get<std::string>());
        else open.clear();
        return call.resolve(true);
      }
      std::string db = text_arg(args, "db");
      if (command == "load") {
        if (open.contains(db)) return call.resolve(db);
        auto file = database_file(db, local_data);
        if (!file) return call.reject(file.error());
        // The folder is private to the user and must exist before SQLite creates the file.
        if (g_mkdir_with_parents(file->parent_path().c_str(), 0700) != 0)
          return call.reject("cannot create " + file->parent_path().string() + ": " + g_strerror(errno));
        auto database = Database::open(*file);
        if (!database) return call.reject(database.error());
        if (auto it = migrations.find(db); it != migrations.end())
          if (auto migrated = (*database)->migrate(it->second); !migrated)
            return call.reject("error while migrating the database: " + migrated.error());
        // Stored only after the migrations succeed, so a failed load closes the connection and a
        // later load tries again from the start.
        open[db] = std::move(*database);
        return call.resolve(db);
      }
      auto it = open.find(db);
      if (it == open.end()) return call.reject("database " + db + " is not loaded");
      std::string query = text_arg(args, "query");
      // A missing list counts as empty, which suits a query without parameters; otherwise bind
      // reports the first parameter that has no value.
      Json values = args.contains("values") ? args["values"] : Json::array();
      auto result = command == "execute" ? it->second->execute(query, values) : it->second->select(query, values);
      if (!result) return call.reject(result.error());
      call.resolve(std::move(*result));
    }
  };

  std::shared_ptr<Shared> shared_;
};

}  // namespace

}  // namespace shell::sql

namespace shell {

std::unique_ptr<Plugin> sql_plugin(std::vector<std::pair<std::string, std::vector<Migration>>> migrations) {
  return std::make_unique<sql::SqlPlugin>(std::move(migrations));
}

}  // namespace shell
