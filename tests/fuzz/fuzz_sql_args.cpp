// The SQL plug-in's argument reader on untrusted call bodies: {db, query, values} as the page
// sends them, through the plug-in itself (connection string, parameter binding by number, rows
// back as JSON). The statements are the page's own kind, picked from a fixed list, so the
// fuzzer varies the arguments rather than exploring SQLite's language; every answer must be a
// reply the page can read.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "fuzz_input.hpp"
#include "shell/bridge.hpp"
#include "shell/shell.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kQueries[] = {
    "SELECT $1 AS a",
    "SELECT $1 AS a, $2 AS b, $1 AS c",
    "SELECT ?1, ?2, ?1",
    "SELECT :1 AS named",
    "SELECT ?, ?",
    "SELECT $0",
    "SELECT $x",
    "SELECT ?3",
    "SELECT length($1), typeof($1), $1 || $2",
    "SELECT CAST($1 AS BLOB) AS bytes",
    "SELECT char($1, $2) AS text",
    "SELECT json($1) AS j",
    "SELECT 1; SELECT $1",
    "INSERT OR REPLACE INTO notes (id, body) VALUES (abs($1) % 16, $2)",
    "SELECT id, body FROM notes WHERE body = $1 OR id = $2",
    "UPDATE notes SET body = $2 WHERE id = $1",
    "DELETE FROM notes WHERE id = $1",
};

constexpr const char* kCommands[] = {"load", "execute", "select", "close"};

class FuzzApp : public shell::App {
 public:
  explicit FuzzApp(fs::path data) : data_(std::move(data)) {}
  bool emit(const std::string&, const shell::Json&) override { return true; }
  shell::Window* window(const std::string&) override { return nullptr; }
  fs::path resource_dir() const override { return data_; }
  std::optional<fs::path> download_dir() const override { return std::nullopt; }
  fs::path local_data_dir() const override { return data_; }

 protected:
  const std::any& managed(std::type_index) const override { return nothing_; }

 private:
  fs::path data_;
  std::any nothing_;
};

FuzzApp* g_app = nullptr;
shell::Plugin* g_plugin = nullptr;

// Runs one call through the plug-in and checks its single answer.
void call(const std::string& command, std::string body) {
  auto answered = std::make_shared<std::promise<void>>();
  auto done = answered->get_future();
  {
    shell::Invoke invoke(command, shell::Payload::from_json_text(std::move(body)), g_app,
                         [answered](bool ok, const shell::Json& value) {
                           std::string reply = shell::reply_text(ok, value);
                           if (!shell::Json::accept(reply)) std::abort();
                           if (!ok && !value.is_string()) std::abort();
                           answered->set_value();
                         });
    g_plugin->handle(command, invoke);
  }
  done.wait();
}

// The call body with its "query" taken from the list: a number picks one, anything else the first.
std::string with_listed_query(std::string_view text) {
  shell::Json args;
  try {
    args = shell::Json::parse(text);
  } catch (const std::exception&) {
    return std::string(text);  // the plug-in reports the parser's message
  }
  if (args.is_object() && args.contains("query")) {
    const auto& q = args["query"];
    size_t pick = q.is_number_unsigned() ? q.get<size_t>() % std::size(kQueries) : 0;
    args["query"] = kQueries[pick];
  }
  return args.dump(-1, ' ', false, shell::Json::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/fuzz_sql_args.XXXXXX";
  if (!mkdtemp(folder)) std::abort();
  static const fs::path data = folder;
  std::atexit([] { fs::remove_all(data); });
  g_app = new FuzzApp(data);
  g_plugin = shell::sql_plugin({{"sqlite:glyphtide.db",
                                 {{1, "notes", "CREATE TABLE notes (id INTEGER PRIMARY KEY, body)"}}}})
                 .release();
  call("load", R"({"db":"sqlite:glyphtide.db"})");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint8_t pick = input.byte();
  std::string command = pick < 240 ? kCommands[pick % std::size(kCommands)] : "vacuum";
  call(command, with_listed_query(input.rest()));
  if (command == "close") call("load", R"({"db":"sqlite:glyphtide.db"})");
  return 0;
}
