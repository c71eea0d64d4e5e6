// The API key in a real Secret Service (gnome-keyring), run by keyring_session.sh.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <atomic>

#include "../util/test_support.hpp"
#include "fake_service.hpp"
#include "saas/cloud_ocr.hpp"
#include "saas/key_store.hpp"
#include "saas/requests.hpp"
#include "util/process.hpp"

namespace {

using testing_support::ScopedEnv;

// Exercises storing, reading and clearing of the key against a running secret service. secret-tool
// and libsecret prepare or inspect the store from outside, so a result of the saas functions is
// compared with what another client sees. The stored entry and the environment variable are state
// shared between tests: the fixture empties them before each of its tests, and the last two suites
// work without it. A usable stored key wins over the variable; when the store yields none, the
// variable is tried, and a failed read ends as "API key not set".
const char* const kEnv = "GLYPHTIDE_SAAS_API_KEY";

// secret-tool with `secret` on its standard input (a printf format, so bytes can be given in octal).
std::string secret_tool(const std::vector<std::string>& args, const std::string& secret = "", bool must_succeed = true) {
  // Secret and arguments go between single quotes, so they must not contain one, and a % in the
  // secret would start a printf directive.
  std::string command = "printf '" + secret + "' | secret-tool";
  for (const auto& a : args) command += " '" + a + "'";
  auto out = util::run_command("/bin/sh", {"-c", command});
  if (must_succeed) {
    EXPECT_TRUE(out && out->status.success()) << command << (out ? out->stderr_bytes : out.error());
  }
  return out ? out->stdout_bytes : "";
}

// Locks the default collection the way a screen lock would.
void lock_default_collection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_TRUE(service) << (error ? error->message : "");
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_TRUE(collection) << (error ? error->message : "");
  GList* objects = g_list_append(nullptr, collection);
  secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  // The message is evaluated only when the check fails, and then error is set.
  EXPECT_EQ(error, nullptr) << error->message;
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);
}

// Writes an item directly, past the trimming and checks of set_api_key. Different extra attributes
// make separate items, which is how a test gets several for one service and username.
void store_item(const std::string& secret, const std::vector<std::string>& extra = {"target", "default"}) {
  std::vector<std::string> args = {"store", "--label=test item", "service", "glyphtide", "username", "saas_api_key"};
  args.insert(args.end(), extra.begin(), extra.end());
  secret_tool(args, secret);
}

std::string lookup() { return secret_tool({"lookup", "service", "glyphtide", "username", "saas_api_key"}); }

// The sessions the secret service holds open on the bus: the children of its session folder.
size_t open_sessions() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  EXPECT_TRUE(bus) << (error ? error->message : "");
  if (!bus) return 0;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets/session",
                                                "org.freedesktop.DBus.Introspectable", "Introspect", nullptr,
                                                G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  g_object_unref(bus);
  EXPECT_TRUE(reply) << (error ? error->message : "");
  if (!reply) return 0;
  const gchar* xml = nullptr;
  // &s lends the string out of reply, so reply is released only after the XML has been parsed.
  g_variant_get(reply, "(&s)", &xml);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, &error);
  EXPECT_TRUE(node) << xml;
  size_t count = 0;
  for (auto** child = node ? node->nodes : nullptr; child && *child; ++child) ++count;
  if (node) g_dbus_node_info_unref(node);
  g_variant_unref(reply);
  return count;
}

class KeyStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv(kEnv);
    // Nothing of an earlier test stays behind.
    while (saas::clear_api_key()) {
    }
    // clear_api_key stops at an error, so it leaves items with another target, or several that
    // match at once; this removes them too.
    secret_tool({"clear", "service", "glyphtide"}, "", false);
  }
  void TearDown() override { ::unsetenv(kEnv); }
};

TEST_F(KeyStore, SavedKeyIsTrimmedAndSent) {
  ASSERT_TRUE(saas::set_api_key("  k1  ")) ;
  EXPECT_EQ(lookup(), "k1");
  EXPECT_TRUE(saas::has_api_key());
  EXPECT_EQ(saas::read_api_key().value_or("<none>"), "k1");
  EXPECT_EQ(secret_tool({"lookup", "service", "glyphtide", "username", "saas_api_key", "target", "default"}), "k1");
  const std::string listing = secret_tool({"search", "--all", "service", "glyphtide"});
  EXPECT_NE(listing.find("label = glyphtide libsecret"), std::string::npos) << listing;

  test_saas::FakeService fake;
  // The client finds the fake's own certificate through SSL_CERT_FILE, so this must be set before
  // the request and the fake must already exist.
  const ScopedEnv roots("SSL_CERT_FILE", fake.cert_file().c_str());
  fake.on_request([](const test_saas::Recorded&, httplib::Response& res) { res.set_content("[]", "application/json"); });
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const auto providers = saas::list_providers(fake.base(), std::nullopt);
  const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  ASSERT_TRUE(providers) << providers.error();
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests()[0].header("X-API-Key"), "k1");
  EXPECT_EQ(out.find("k1"), std::string::npos) << out;

  // A second save replaces the first.
  ASSERT_TRUE(saas::set_api_key("k2"));
  EXPECT_EQ(lookup(), "k2");
}

// A cloud job reads the key for every request; each read's session must end with it.
TEST_F(KeyStore, NoSessionStaysOpenAfterAJob) {
  ASSERT_TRUE(saas::set_api_key("k"));
  EXPECT_TRUE(saas::has_api_key());
  test_saas::FakeService fake;
  const ScopedEnv roots("SSL_CERT_FILE", fake.cert_file().c_str());
  // The handler runs on a server thread, hence the atomic.
  std::atomic<int> polls = 0;
  fake.on_request([&](const test_saas::Recorded& r, httplib::Response& res) {
    // Only a GET counts, because && skips ++polls for the POST: one POST and five GETs, the fifth
    // completed, make the six requests expected below.
    const bool done = r.method == "GET" && ++polls == 5;
    res.set_content(done ? R"({"id":"j","status":"completed","result":{"text":"T"}})" : R"({"id":"j","status":"queued"})",
                    "application/json");
  });
  testing_support::TempDir dir;
  testing_support::write_file(dir.path() / "a.png", "x");
  testing::internal::CaptureStdout();
  const auto text = saas::perform_saas_ocr((dir.path() / "a.png").string(), {fake.base(), "p", 5000}, [](uint64_t) {});
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(text.value_or(text.error()), "T");
  EXPECT_EQ(fake.requests().size(), 6u);
  ASSERT_TRUE(saas::clear_api_key());
  // The calls above have all returned, so a session still listed was left open by one that had
  // already ended.
  EXPECT_EQ(open_sessions(), 0u);
}

TEST_F(KeyStore, ClearTwice) {
  ASSERT_TRUE(saas::set_api_key("k"));
  EXPECT_TRUE(saas::clear_api_key());
  EXPECT_FALSE(saas::has_api_key());
  EXPECT_EQ(saas::clear_api_key().error(), "No matching entry found in secure storage");
  EXPECT_EQ(saas::read_api_key().error(), "API key not set");
}

TEST_F(KeyStore, TwoMatchingItems) {
  store_item("a");
  store_item("b", {"other", "1"});  // no target: it belongs to the entry as well
  store_item("c", {"target", "elsewhere"});  // another target: it does not
  // Items a and b both match, and no choice is made between them: the reads report no key, while
  // set and clear refuse with the count.
  EXPECT_FALSE(saas::has_api_key());
  EXPECT_EQ(saas::read_api_key().error(), "API key not set");
  const ScopedEnv env(kEnv, "e");
  EXPECT_TRUE(saas::has_api_key());
  EXPECT_EQ(saas::read_api_key().value_or("<none>"), "e");
  const std::string prefix = "Entry is matched by 2 credendials: ";
  EXPECT_EQ(saas::set_api_key("n").error().rfind(prefix, 0), 0u) << saas::set_api_key("n").error();
  EXPECT_EQ(saas::clear_api_key().error().rfind(prefix, 0), 0u);
}

TEST_F(KeyStore, StoredTextsThatAreNoKey) {
  // The doubled backslashes leave octal escapes for printf, which writes the bytes FF and FE.
  store_item("\\377\\376");  // not UTF-8
  EXPECT_FALSE(saas::has_api_key());
  EXPECT_EQ(saas::read_api_key().error(), "API key not set");
  // Removal does not depend on the secret being readable as text.
  EXPECT_TRUE(saas::clear_api_key());

  store_item("   ");  // blank: a key for has, none for read
  EXPECT_TRUE(saas::has_api_key());
  EXPECT_EQ(saas::read_api_key().error(), "API key not set");
}

TEST_F(KeyStore, EnvironmentVariableRules) {
  struct Case {
    const char* env;     // nullptr: unset
    const char* stored;  // nullptr: nothing stored
    bool has;
    std::string read;
  };
  // With both set, e1 and s1 give s1. A blank or non-UTF-8 variable counts as unset for has as
  // well as read, unlike a blank stored item.
  const Case cases[] = {
      {"  e1  ", nullptr, true, "e1"},
      {"   ", nullptr, false, "API key not set"},
      {"e1", " s1 ", true, "s1"},
      {"\xff", nullptr, false, "API key not set"},
      {nullptr, " s1 ", true, "s1"},
  };
  for (const auto& c : cases) {
    while (saas::clear_api_key()) {
    }
    if (c.stored) {
      ASSERT_TRUE(saas::set_api_key(c.stored));
    }
    if (c.env) {
      ::setenv(kEnv, c.env, 1);
    } else {
      ::unsetenv(kEnv);
    }
    EXPECT_EQ(saas::has_api_key(), c.has) << (c.env ? c.env : "-") << " " << (c.stored ? c.stored : "-");
    auto read = saas::read_api_key();
    EXPECT_EQ(read ? *read : read.error(), c.read) << (c.env ? c.env : "-");
  }
  // A removal leaves the variable's key; a blank key changes nothing.
  ::setenv(kEnv, "e", 1);
  ASSERT_TRUE(saas::set_api_key("s"));
  EXPECT_EQ(saas::set_api_key(" \t ").error(), "API key cannot be empty");
  EXPECT_EQ(lookup(), "s");
  ASSERT_TRUE(saas::clear_api_key());
  EXPECT_TRUE(saas::has_api_key());
  EXPECT_EQ(saas::read_api_key().value_or("<none>"), "e");
}

// Works without the fixture and does not unlock the collection again, so a later test in the same
// session would find it locked. Reads give the same answer as for a missing key; of the calls made
// here only clear names the lock.
TEST(KeyStoreLocked, LockedCollectionIsNotRead) {
  ::unsetenv(kEnv);
  ASSERT_TRUE(saas::set_api_key("k"));
  lock_default_collection();
  EXPECT_FALSE(saas::has_api_key());
  EXPECT_EQ(saas::read_api_key().error(), "API key not set");
  EXPECT_EQ(saas::clear_api_key().error(), "Couldn't access platform secure storage: SS Error: object locked");
}

TEST(KeyStoreNoProvider, NothingAnswersOnTheBus) {
  const std::string message = "Platform secure storage failure: no secret service provider or dbus session found";
  ::unsetenv(kEnv);
  // The null entry keeps the bus address of the environment; the second names a socket that does
  // not exist. The cast gives both entries one type for the deduced list.
  for (const char* bus : {static_cast<const char*>(nullptr), "unix:path=/nonexistent/bus"}) {
    std::optional<ScopedEnv> guard;
    if (bus) guard.emplace("DBUS_SESSION_BUS_ADDRESS", bus);
    EXPECT_FALSE(saas::has_api_key());
    EXPECT_EQ(saas::set_api_key("k").error(), message);
    EXPECT_EQ(saas::clear_api_key().error(), message);
    EXPECT_EQ(saas::read_api_key().error(), "API key not set");
    // Set late in the pass, and gone at its end, so the checks above it in the second pass run
    // without the variable.
    const ScopedEnv env(kEnv, " e ");
    EXPECT_TRUE(saas::has_api_key());
    EXPECT_EQ(saas::read_api_key().value_or("<none>"), "e");
  }
}

}  // namespace
