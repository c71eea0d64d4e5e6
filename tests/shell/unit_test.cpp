/*
 * Checks the shell's building blocks without opening a window: embedded assets and their
 * fallbacks, command permissions, the script bridge, call payloads and answers, paths, and the
 * SQLite layer. Tests that cover many inputs walk a table of cases and print the failing input.
 * The asset tests compare the embedded table with the page files in the source tree, so that tree
 * must be present at run time. The database tests share a fixture that gives each test its own
 * temporary folder and open database, and the migration test applies the app's real migrations to
 * it.
 */
#include <gtest/gtest.h>
#include <glib.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "app/migrations.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/context.hpp"
#include "shell/paths.hpp"
#include "shell/permissions.hpp"
#include "shell/sql.hpp"

namespace fs = std::filesystem;
using shell::Json;

namespace {

// Binary mode keeps the bytes as they are on disk, so the comparison with an unpacked asset is
// exact. A file that can't be opened reads as an empty string.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const fs::path kPages = fs::path(GLYPHTIDE_SOURCE_DIR) / "tests/shell/pages";

std::string as_text(const std::vector<unsigned char>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

TEST(AssetTable, HoldsEveryPageFileCompressedAndWhole) {
  const auto& table = shell::embedded_assets();
  std::vector<std::string> keys;
  for (const auto& e : table.entries) keys.emplace_back(e.key);
  // The comparison covers order as well as content, so a page file that is added, renamed or
  // removed has to be reflected in this list.
  EXPECT_EQ(keys, (std::vector<std::string>{"/assets/extra.js", "/assets/runner.js", "/assets/style.css", "/index.html"}));
  for (const auto& key : keys) {
    auto bytes = table.get(key);
    ASSERT_TRUE(bytes) << key;
    // The leading slash must go before joining: an absolute right-hand path replaces the left one,
    // so kPages / "/index.html" would be just "/index.html".
    EXPECT_EQ(as_text(*bytes), read_text(kPages / key.substr(1))) << key;
  }
  EXPECT_FALSE(table.get("/nothing"));
  EXPECT_FALSE(table.get("index.html"));  // keys begin with "/"
}

TEST(AssetTable, ScriptHashesAreSortedSha256OfEachScript) {
  const auto& table = shell::embedded_assets();
  std::vector<std::string> expected;
  for (const char* key : {"/assets/extra.js", "/assets/runner.js"}) {
    auto bytes = *table.get(key);
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, bytes.data(), bytes.size());
    guint8 digest[32];
    // GLib reads len as the size of the buffer and writes back the number of digest bytes, which
    // is then the length to encode.
    gsize len = 32;
    g_checksum_get_digest(sum, digest, &len);
    g_checksum_free(sum);
    gchar* b64 = g_base64_encode(digest, len);
    // The single quotes are part of the stored value, as in a Content-Security-Policy hash source.
    // They give the 53 characters checked below: 8 for the opening 'sha256- part, 44 for 32 bytes
    // in base64, and 1 for the closing quote.
    expected.push_back("'sha256-" + std::string(b64) + "'");
    g_free(b64);
  }
  // The table orders hashes by their own text, not by the script's key, so the expected list needs
  // the same sort before comparing by index.
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(table.script_hashes.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(table.script_hashes[i], expected[i]);
    EXPECT_EQ(table.script_hashes[i].size(), 53u);
  }
}

// Data that can't be unpacked counts as absent. The failure also reaches serve_asset, where "/"
// maps to this same entry and no other entry is left to fall back on.
TEST(AssetTable, CorruptStreamGivesNothing) {
  static const unsigned char junk[] = {0xff, 0xff, 0xff, 0x00, 0x12};
  static const shell::Asset entries[] = {{"/index.html", {junk, sizeof junk}}};
  shell::AssetTable table{entries, {}};
  EXPECT_FALSE(table.get("/index.html"));
  EXPECT_FALSE(shell::serve_asset(table, "/"));
}

// The lookup tries the path itself, then path.html, then path/index.html, then index.html, and
// reports one debug line before each fallback. "/index" stops at the second step with one line;
// "/history" goes through all of them with three. Before the lookup, percent escapes are decoded,
// a missing leading slash is tolerated and a trailing one dropped. A missing script is therefore
// answered with the page as text/html, not with an error.
TEST(ServeAsset, FallsBackInFourSteps) {
  struct Case {
    std::string path, key, mime;
    std::vector<std::string> debug;
  };
  const std::vector<Case> cases = {
      {"/", "/index.html", "text/html", {}},
      {"", "/index.html", "text/html", {}},
      {"/index.html", "/index.html", "text/html", {}},
      {"index.html", "/index.html", "text/html", {}},
      {"/assets/runner.js", "/assets/runner.js", "text/javascript", {}},
      {"/assets/style.css/", "/assets/style.css", "text/css", {}},
      {"/assets/%72unner.js", "/assets/runner.js", "text/javascript", {}},
      {"/index", "/index.html", "text/html", {"Asset `index` not found; fallback to index.html"}},
      {"/history",
       "/index.html",
       "text/html",
       {"Asset `history` not found; fallback to history.html", "Asset `history` not found; fallback to history/index.html",
        "Asset `history` not found; fallback to index.html"}},
      {"/assets/missing.js",
       "/index.html",
       "text/html",
       {"Asset `assets/missing.js` not found; fallback to assets/missing.js.html",
        "Asset `assets/missing.js` not found; fallback to assets/missing.js/index.html",
        "Asset `assets/missing.js` not found; fallback to index.html"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    // Each case collects into a fresh list, so an exact match logs nothing and lines from an
    // earlier case can't leak in.
    auto served = shell::serve_asset(shell::embedded_assets(), c.path, [&](const std::string& l) { lines.push_back(l); });
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
    EXPECT_EQ(served->mime, c.mime) << c.path;
    EXPECT_EQ(lines, c.debug) << c.path;
  }
}

TEST(ServeAsset, NothingWithoutAPageDocument) {
  // Without entries even the last fallback, index.html, finds nothing, and the result is empty.
  shell::AssetTable empty{};
  EXPECT_FALSE(shell::serve_asset(empty, "/"));
}

// Decoding works on bytes and then repairs the text: E2 82 AC together form the euro sign, while a
// lone FF is not UTF-8 and becomes U+FFFD, written EF BF BD. A percent sign without two hex digits
// after it stays as typed.
TEST(ServeAsset, PercentDecodingReplacesInvalidUtf8) {
  EXPECT_EQ(shell::percent_decode("a%20b"), "a b");
  EXPECT_EQ(shell::percent_decode("%E2%82%AC"), "\xE2\x82\xAC");
  EXPECT_EQ(shell::percent_decode("x%FFy"), "x\xEF\xBF\xBDy");
  EXPECT_EQ(shell::percent_decode("100%"), "100%");
  EXPECT_EQ(shell::percent_decode("%zz"), "%zz");
}

// The extension is matched without regard to case and taken from the last path segment only, so
// the dot in "/dir.d/file" doesn't count. No extension gives application/octet-stream.
TEST(Mime, ByExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/index.html", "text/html"},  {"/a/b.js", "text/javascript"}, {"/a.CSS", "text/css"},
      {"/logo.png", "image/png"},    {"/x.svg", "image/svg+xml"},    {"/noext", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"}, {"/f.woff2", "font/woff2"}};
  for (const auto& [key, mime] : cases) EXPECT_EQ(shell::mime_for(key), mime) << key;
}

TEST(Permissions, OnlyTheCommandsThePageUses) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"plugin:dialog|open", true},          {"plugin:dialog|save", true},
      {"plugin:dialog|message", false},      {"plugin:event|listen", true},
      {"plugin:event|unlisten", true},       {"plugin:event|emit", false},
      {"plugin:opener|open_url", true},      {"plugin:opener|reveal_item_in_dir", false},
      {"plugin:path|join", true},            {"plugin:path|resolve_directory", true},
      {"plugin:sql|load", true},             {"plugin:sql|execute", true},
      {"plugin:sql|select", true},           {"plugin:sql|close", true},
      {"plugin:window|show", false},         {"plugin:window|set_size", false},
      {"plugin:fs|read_text_file", false},   {"plugin:fs|exists", false},
      {"plugin:shell|execute", false},       {"plugin:sql|load2", false},
  };
  for (const auto& [name, allowed] : cases) {
    auto command = shell::parse_plugin_command(name);
    // Refused names must parse too, which shows that the refusal comes from check_permission and
    // not from the parser. "plugin:sql|load2" shows that a command is matched as a whole, not by
    // its beginning.
    ASSERT_TRUE(command) << name;
    auto verdict = shell::check_permission(*command);
    EXPECT_EQ(verdict.has_value(), allowed) << name;
    if (!allowed) {
      EXPECT_FALSE(verdict.error().empty()) << name;
    }
  }
}

// A name needs the lower-case "plugin:" prefix, a "|" and text on both sides of it. A plain
// command such as "health_check" gives no value here.
TEST(Permissions, ParsesOnlyPluginNames) {
  auto parsed = shell::parse_plugin_command("plugin:sql|select");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->plugin, "sql");
  EXPECT_EQ(parsed->command, "select");
  for (const char* name : {"health_check", "plugin:sql", "plugin:|load", "plugin:sql|", "Plugin:sql|load", ""})
    EXPECT_FALSE(shell::parse_plugin_command(name)) << name;
}

// The scheme must match in full from the first character, so "httpss:" and a leading space are
// both refused. "https:" with nothing after it is refused as well.
TEST(OpenerScope, SchemesOfTheScope) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://example.org/a?b", true}, {"http://localhost:8080", true}, {"mailto:someone@example.org", true},
      {"tel:+441234", true},             {"file:///etc/passwd", false},   {"javascript:alert(1)", false},
      {"ftp://example.org", false},      {"https:", false},               {"glyphtide://localhost/", false},
      {" https://x", false},             {"httpss://x", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(shell::opener_allows(url), allowed) << url;
}

// A star stands for any run of characters, including none, and the pattern must cover the whole
// text. "a*b*c" fails on "aXcYb" because the text ends in b, and "abc" fails on "abcd" because of
// the extra d.
TEST(Glob, Stars) {
  EXPECT_TRUE(shell::glob_match("*", ""));
  EXPECT_TRUE(shell::glob_match("a*c", "abbbc"));
  EXPECT_TRUE(shell::glob_match("a*b*c", "aXbYc"));
  EXPECT_FALSE(shell::glob_match("a*b*c", "aXcYb"));
  EXPECT_FALSE(shell::glob_match("abc", "abcd"));
  EXPECT_TRUE(shell::glob_match("**x", "yx"));
}

TEST(Bridge, OriginAndEventNames) {
  EXPECT_TRUE(shell::on_app_origin("glyphtide://localhost/"));
  EXPECT_TRUE(shell::on_app_origin("glyphtide://localhost/index.html?x"));
  EXPECT_TRUE(shell::on_app_origin("glyphtide://localhost"));
  // A plain prefix test would accept this address. After the host the URL must end or go on with a
  // slash; another host suffix or a port makes it a different origin.
  EXPECT_FALSE(shell::on_app_origin("glyphtide://localhost.evil/"));
  EXPECT_FALSE(shell::on_app_origin("glyphtide://localhost:80/"));
  EXPECT_FALSE(shell::on_app_origin("https://localhost/"));
  EXPECT_FALSE(shell::on_app_origin(""));

  for (const char* ok : {"file-drop", "ocr-init-progress", "download_progress", "a/b:c"})
    EXPECT_TRUE(shell::valid_event_name(ok)) << ok;
  // An event name is written into a quoted JavaScript string by dispatch_script, so quotes,
  // spaces, brackets and non-ASCII letters are refused, as is an empty name.
  for (const char* bad : {"", "a b", "x\"y", "e);alert(1", "é"}) EXPECT_FALSE(shell::valid_event_name(bad)) << bad;
}

TEST(Bridge, RepliesAndEventScripts) {
  EXPECT_EQ(shell::reply_text(true, Json{{"a", 1}}), R"({"ok":true,"value":{"a":1}})");
  EXPECT_EQ(shell::reply_text(false, Json("boom")), R"({"ok":false,"error":"boom"})");
  // A byte that isn't valid UTF-8 is replaced by U+FFFD, so such a value still produces a reply
  // the page can parse.
  EXPECT_EQ(shell::reply_text(true, Json("bad \xff")), "{\"ok\":true,\"value\":\"bad \xEF\xBF\xBD\"}");
  // The && guard makes the script do nothing on a page where the bridge object doesn't exist. The
  // payload is embedded as JSON, which keeps the quote in the path escaped.
  EXPECT_EQ(shell::dispatch_script("file-drop", Json::array({"/a\"b"})),
            R"(window.__GLYPHTIDE_IPC__&&window.__GLYPHTIDE_IPC__._dispatch("file-drop",["/a\"b"]);)");
  std::string script = shell::bridge_script("6.1.0");
  EXPECT_NE(script.find(R"(version: "6.1.0")"), std::string::npos);
  // The placeholder must be gone from the script once the version has been filled in.
  EXPECT_EQ(script.find("__OS_VERSION__"), std::string::npos);
}

// The first answer wins and later ones are ignored. The inner blocks matter: they end the life of
// each call before the answers are counted, which is when an unanswered call rejects itself.
TEST(Invoke, ExactlyOneAnswerAndDroppedCallsAreRejected) {
  std::vector<std::pair<bool, Json>> answers;
  auto record = [&](bool ok, const Json& v) { answers.emplace_back(ok, v); };
  {
    shell::Invoke call("x", shell::Payload::from_json_text("{\"a\":1}"), nullptr, record);
    EXPECT_EQ(call.payload().json()["a"], 1);
    call.resolve(5);
    call.reject("late");
    // Copies share the answered state, so resolving the copy with 6 records nothing after the
    // original was resolved with 5. Destroying both adds no rejection either.
    shell::Invoke copy = call;
    copy.resolve(6);
    EXPECT_TRUE(copy.answered());
  }
  { shell::Invoke dropped("y", shell::Payload::from_json_text(""), nullptr, record); }
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], std::make_pair(true, Json(5)));
  EXPECT_EQ(answers[1], std::make_pair(false, Json("command dropped without an answer")));
}

// Building a payload from bad text succeeds; the error appears only when json() is called. Empty
// text reads as an object, so a command without arguments needs no special case, whereas raw bytes
// have no JSON form and throw.
TEST(Payload, ParsesLazilyAndReportsBadJson) {
  auto bad = shell::Payload::from_json_text("{nope");
  EXPECT_THROW(bad.json(), std::runtime_error);
  auto empty = shell::Payload::from_json_text("");
  EXPECT_TRUE(empty.json().is_object());
  auto raw = shell::Payload::from_bytes({1, 2});
  EXPECT_TRUE(raw.is_raw());
  EXPECT_THROW(raw.json(), std::runtime_error);
}

// Pieces are joined and then normalised: "a", "b", "../c" becomes a/b/../c and then a/c. An
// absolute piece discards what came before it, empty pieces are skipped, and no pieces at all give
// ".".
TEST(Paths, Join) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"/home/u/.local/share/id", "glyphtide.db"}, "/home/u/.local/share/id/glyphtide.db"},
      {{"a", "b", "../c"}, "a/c"},
      {{"a/", "/abs", "x"}, "/abs/x"},
      {{"a", "", "b"}, "a/b"},
      {{"/x/./y/"}, "/x/y"},
      {{}, "."},
  };
  for (const auto& [pieces, joined] : cases) EXPECT_EQ(shell::join_paths(pieces), joined);
}

TEST(Paths, BaseDirectories) {
  auto local = shell::base_directory("AppLocalData", "com.brasmoor.glyphtide");
  ASSERT_TRUE(local);
  EXPECT_EQ(*local, fs::path(g_get_user_data_dir()) / "com.brasmoor.glyphtide");
  // Both routes to the local data folder must agree, or the page and the native side would look in
  // different places. Home, unlike the App folders, ignores the identifier.
  EXPECT_EQ(*local, shell::local_data_folder("com.brasmoor.glyphtide"));
  EXPECT_EQ(*shell::base_directory("Home", "id"), fs::path(g_get_home_dir()));
  EXPECT_EQ(*shell::base_directory("AppCache", "id"), fs::path(g_get_user_cache_dir()) / "id");
  EXPECT_FALSE(shell::base_directory("Nowhere", "id"));
}

class SqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/shell-sql-XXXXXX";
    dir_ = mkdtemp(tmpl);
    auto db = shell::sql::Database::open(dir_ / "glyphtide.db");
    ASSERT_TRUE(db) << db.error();
    db_ = std::move(*db);
  }
  void TearDown() override {
    // The connection is closed before its folder is deleted.
    db_.reset();
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::unique_ptr<shell::sql::Database> db_;
};

// SQLite treats $1 as a name and numbers such parameters by first appearance, so binding by
// position would swap the values in "SELECT $2 AS b, $1 AS a". The digits must pick the value, and
// one value may serve several places, as $2 does in the upsert.
TEST_F(SqlTest, NumberedParametersBindByName) {
  ASSERT_TRUE(db_->execute("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT)", Json::array()));
  const std::string upsert =
      "INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = $2";
  auto first = db_->execute(upsert, Json::array({"k", "one"}));
  ASSERT_TRUE(first) << first.error();
  // The pair holds the number of changed rows, then a number that here equals the id of the
  // inserted row.
  EXPECT_EQ(*first, Json::array({1, 1}));
  ASSERT_TRUE(db_->execute(upsert, Json::array({"k", "two"})));
  auto rows = db_->select("SELECT value FROM settings WHERE key = $1", Json::array({"k"}));
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, Json::parse(R"([{"value":"two"}])"));
  // Order of the numbers in the text does not matter, nor does a missing $1; rows keep the
  // order of their columns.
  auto swapped = db_->select("SELECT $2 AS b, $1 AS a, $3 AS c", Json::array({1, "x", nullptr}));
  EXPECT_EQ(*swapped, Json::parse(R"([{"b":"x","a":1,"c":null}])"));
  // The bare ? receives the first value, not a third one. SQLite has no boolean type, so true
  // comes back as 1.
  auto typed = db_->select("SELECT ?1 AS t, ?2 AS f, ? AS p", Json::array({true, 1.5}));
  EXPECT_EQ(*typed, Json::parse(R"([{"t":1,"f":1.5,"p":1}])"));
}

// A number beyond the supplied values is an error that names the placeholder. Names that aren't
// numbers are refused, and so is $0, because counting starts at 1.
TEST_F(SqlTest, BindingErrors) {
  auto missing = db_->select("SELECT $3", Json::array({1}));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("$3"), std::string::npos);
  EXPECT_FALSE(db_->select("SELECT $name", Json::array({1})));
  EXPECT_FALSE(db_->select("SELECT $0", Json::array({1})));
  auto syntax = db_->execute("SELEKT 1", Json::array());
  ASSERT_FALSE(syntax);
  EXPECT_NE(syntax.error().find("syntax"), std::string::npos);
}

TEST_F(SqlTest, ExecuteRunsEveryStatementAndCountsRows) {
  auto made = db_->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t (v) VALUES ($1); "
                           "INSERT INTO t (v) VALUES ($1); -- trailing comment\n",
                           Json::array({"a"}));
  ASSERT_TRUE(made) << made.error();
  // Row counts add up over the statements: none for CREATE, one for each INSERT. Both inserts read
  // the same $1, CREATE tolerates the value it doesn't use, and the trailing comment isn't run as
  // a statement.
  EXPECT_EQ(*made, Json::array({2, 2}));
  auto removed = db_->execute("DELETE FROM t", Json::array());
  EXPECT_EQ((*removed)[0], 2);
  auto rows = db_->select("SELECT * FROM t", Json::array());
  EXPECT_EQ(*rows, Json::array());
}

TEST_F(SqlTest, MigrationsApplyOnceAndRefuseChangedText) {
  auto migrations = shell_test::app_migrations();
  // The sizes pin the SQL text including its whitespace, since the stored checksum is taken over
  // that text.
  ASSERT_EQ(migrations[0].sql.size(), 474u);
  ASSERT_EQ(migrations[1].sql.size(), 168u);
  ASSERT_TRUE(db_->migrate(migrations));
  auto applied = db_->select("SELECT version, checksum FROM _glyphtide_migrations ORDER BY version", Json::array());
  ASSERT_EQ(applied->size(), 2u);
  EXPECT_EQ((*applied)[0]["checksum"], shell::sql::migration_checksum(migrations[0].sql));
  auto index = db_->select("SELECT name FROM sqlite_master WHERE type = 'index' AND name = 'idx_created_at'",
                           Json::array());
  EXPECT_EQ(index->size(), 1u);

  // Applying again changes nothing; reversed registration order still applies in version order.
  std::vector<shell::Migration> reversed(migrations.rbegin(), migrations.rend());
  ASSERT_TRUE(db_->migrate(reversed));
  EXPECT_EQ(db_->select("SELECT * FROM _glyphtide_migrations", Json::array())->size(), 2u);

  auto changed = migrations;
  // One extra space before the column name leaves the meaning of the SQL unchanged but alters its
  // checksum, which is enough for a refusal that names version 2.
  changed[1].sql.insert(changed[1].sql.find("key"), " ");
  auto refused = db_->migrate(changed);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("migration 2"), std::string::npos);

  // A failing migration rolls back every version of the run.
  auto fresh = shell::sql::Database::open(dir_ / "second.db");
  // Version 1 is valid and version 2 is cut short. Table a must be missing afterwards, so the
  // versions of one run succeed or fail together.
  std::vector<shell::Migration> broken = {{1, "ok", "CREATE TABLE a (x)"}, {2, "bad", "CREATE TABLE"}};
  EXPECT_FALSE((*fresh)->migrate(broken));
  EXPECT_EQ((*fresh)->select("SELECT name FROM sqlite_master WHERE name = 'a'", Json::array())->size(), 0u);
}

// A bare file name is resolved against the local folder, and the path is normalised before it is
// compared. "/./" is therefore accepted, while a path that begins with the folder but leaves it
// through "/../x" is refused.
TEST(SqlConnection, OnlyTheAppsTwoDatabases) {
  const fs::path local = "/home/u/.local/share/com.brasmoor.glyphtide";
  EXPECT_EQ(*shell::sql::database_file("sqlite:glyphtide.db", local), local / "glyphtide.db");
  EXPECT_EQ(*shell::sql::database_file("sqlite:" + (local / "glyphtide.db").string(), local), local / "glyphtide.db");
  EXPECT_EQ(*shell::sql::database_file("sqlite:" + local.string() + "/./glyphtide.db", local), local / "glyphtide.db");
  for (const std::string& db : std::vector<std::string>{"sqlite:other.db", "sqlite:/tmp/glyphtide.db", "sqlite:../glyphtide.db",
                               "postgres:glyphtide.db", "glyphtide.db", "sqlite:" + local.string() + "/../x/glyphtide.db"})
    EXPECT_FALSE(shell::sql::database_file(db, local)) << db;
}

TEST(Icon, ThirtyTwoSquareRgba) {
  auto icon = shell::default_window_icon();
  // 32 x 32 pixels at 4 bytes each make 4096.
  EXPECT_EQ(icon.size(), 4096u);
  shell::Context context;
  EXPECT_EQ(context.window.title, "glyphtide - Image to Text");
  EXPECT_EQ(context.identifier, "com.brasmoor.glyphtide");
  // The window starts hidden, so something has to show it later.
  EXPECT_FALSE(context.window.visible);
}
