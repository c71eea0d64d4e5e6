/*
 * Keeps one secret in the desktop's Secret Service through libsecret, with an environment variable
 * as a read-only alternative. The public functions open a Session, run their calls on it and let
 * its destructor close it on the daemon; these calls block. Items are found by an attribute
 * search, and reading or deleting goes on only when exactly one item is left. Failed GLib calls
 * are turned into texts by describe. The two sources are ranked differently: reading prefers the
 * store, while the presence check looks at the environment first.
 */
#include "saas/key_store.hpp"

// The session's object path, needed to close it, is in the part of libsecret's interface
// that it marks as subject to change (unchanged since 0.7).
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "util/text.hpp"

namespace saas {

namespace {

// Service, account and target identify the stored entry. After a change of the first two, keys
// saved earlier are no longer found; after a change of the target, items() passes over items that
// carry the old one.
const char* const kService = "glyphtide";
const char* const kAccount = "saas_api_key";
const char* const kTarget = "default";
const char* const kEnvVariable = "GLYPHTIDE_SAAS_API_KEY";
const char* const kBusName = "org.freedesktop.secrets";
const char* const kEncryptedAlgorithm = "dh-ietf1024-sha256-aes128-cbc-pkcs7";

using Status = std::expected<void, std::string>;

std::string platform_failure(const std::string& what) { return "Platform secure storage failure: " + what; }
std::string access_failure(const std::string& what) { return "Couldn't access platform secure storage: " + what; }
const char* const kNoProvider = "no secret service provider or dbus session found";
const char* const kNoEntry = "No matching entry found in secure storage";

// A Ref owns one GObject reference, so it may only be given a pointer whose reference was handed
// over to the caller.
template <class T>
struct GObjectDeleter {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using Ref = std::unique_ptr<T, GObjectDeleter<T>>;

// GLib expects the error pointer to be null when a call starts. One guard can serve several calls
// in a row only because each error leads to a return before the next call.
struct ErrorGuard {
  GError* error = nullptr;
  ~ErrorGuard() { g_clear_error(&error); }
};

// The description of a failed bus or store call.
std::string describe(const GError* error) {
  // Null stands for a call that gave neither a result nor an error; get_password passes it on
  // purpose.
  if (!error) return access_failure("SS error: result not returned from SS API");
  // Error codes are small integers that repeat between domains, so a code means something only
  // together with its domain.
  if (error->domain == G_DBUS_ERROR &&
      (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
    return platform_failure(kNoProvider);
  }
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
    return access_failure("SS Error: object locked");
  }
  if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) {
    return access_failure("SS error: prompt dismissed");
  }
  std::string message = error->message ? error->message : "unknown error";
  // The locked state can also arrive under its D-Bus error name instead of as
  // SECRET_ERROR_IS_LOCKED; both forms lead to the same text. The name is an allocated copy, which
  // is why it is freed on both paths.
  if (g_dbus_error_is_remote_error(error)) {
    gchar* stripped = g_dbus_error_get_remote_error(error);
    if (stripped) {
      if (std::string(stripped) == "org.freedesktop.Secret.Error.IsLocked") {
        g_free(stripped);
        return access_failure("SS Error: object locked");
      }
      g_free(stripped);
    }
  }
  return platform_failure(message);
}

// The attributes of the entry; `with_target` adds the two an item written here carries.
GHashTable* entry_attributes(bool with_target) {
  // The table has no destroy functions: keys and values are constants it merely points to, and the
  // caller releases the table alone. Searches use the first two attributes, so items without a
  // target are found too.
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(kService));
  g_hash_table_insert(attributes, const_cast<char*>("username"), const_cast<char*>(kAccount));
  if (with_target) {
    g_hash_table_insert(attributes, const_cast<char*>("target"), const_cast<char*>(kTarget));
    g_hash_table_insert(attributes, const_cast<char*>("application"), const_cast<char*>("glyphtide-key-store"));
  }
  return attributes;
}

// The service object ends its session on the daemon before it goes: the daemon keeps a
// session until it is closed or the connection ends, and the connection is the process's
// shared session bus, which lives as long as the program.
struct ServiceCloser {
  void operator()(SecretService* service) const {
    if (!service) return;
    // The path belongs to the service object, so the session has to be closed before that object
    // is released. It is null when no session was agreed, for example after a failure in open().
    if (const gchar* path = secret_service_get_session_dbus_path(service)) {
      // Neither an error nor the reply is looked at, since a destructor has no one to report to.
      // The -1 selects the default time-out.
      GVariant* reply = g_dbus_connection_call_sync(g_dbus_proxy_get_connection(G_DBUS_PROXY(service)), kBusName, path,
                                                    "org.freedesktop.Secret.Session", "Close", nullptr, nullptr,
                                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply) g_variant_unref(reply);
    }
    g_object_unref(service);
  }
};

// One session with the Secret Service, opened for one operation and closed after it.
class Session {
 public:
  static std::expected<Session, std::string> open() {
    ErrorGuard e;
    // A bus to talk on at all: otherwise libsecret would report a generic connection failure.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e.error);
    if (!bus) return std::unexpected(platform_failure(kNoProvider));
    // Gives back only the reference taken for this check; libsecret obtains the bus connection
    // itself.
    g_object_unref(bus);
    // A service object of our own (not libsecret's shared one), so the session below is new.
    SecretService* service = secret_service_open_sync(SECRET_TYPE_SERVICE, kBusName, SECRET_SERVICE_NONE, nullptr,
                                                      &e.error);
    if (!service) return std::unexpected(e.error ? describe(e.error) : platform_failure(kNoProvider));
    Session session;
    // From here on the Session owns the service, so the failing returns below also close whatever
    // was opened.
    session.service_.reset(service);

    if (!secret_service_ensure_session_sync(session.service_.get(), nullptr, &e.error))
      return std::unexpected(describe(e.error));
    const gchar* algorithms = secret_service_get_session_algorithms(session.service_.get());
    // libsecret can fall back to a plain session when the daemon does not support encryption. Such
    // a session is refused here, before any secret has been sent or requested.
    if (!algorithms || std::string(algorithms) != kEncryptedAlgorithm) {
      return std::unexpected(platform_failure("Crypto error: the secret service offered no encrypted session (" +
                                              std::string(algorithms ? algorithms : "none") + ")"));
    }
    return session;
  }

  Session() = default;
  // Moving lets open() return the Session inside std::expected. The source is left with a null
  // service, so the session is closed just once; the unique_ptr member rules out copies.
  Session(Session&&) = default;
  Session& operator=(Session&&) = default;
  ~Session() = default;

  // The items that belong to the entry: matching service and account, and a `target` of
  // "default" where the item has one.
  std::expected<std::vector<Ref<SecretItem>>, std::string> items() const {
    ErrorGuard e;
    GHashTable* attributes = entry_attributes(false);
    // SECRET_SEARCH_ALL is needed to notice duplicates, as the search would otherwise stop at one
    // match. Without the unlock and load flags, locked items are listed as they are and no secret
    // is fetched yet.
    GList* found = secret_service_search_sync(service_.get(), nullptr, attributes, SECRET_SEARCH_ALL, nullptr,
                                              &e.error);
    g_hash_table_unref(attributes);
    if (e.error) return std::unexpected(describe(e.error));
    std::vector<Ref<SecretItem>> items;
    for (GList* l = found; l; l = l->next) {
      // Takes over the list's reference to the item, so g_list_free below frees only the list
      // nodes. An item that does not belong is released at the end of its pass.
      Ref<SecretItem> item(SECRET_ITEM(l->data));
      GHashTable* attrs = secret_item_get_attributes(item.get());
      const auto* target = attrs ? static_cast<const gchar*>(g_hash_table_lookup(attrs, "target")) : nullptr;
      // The target string is owned by the attribute table, so it has to be compared before the
      // table is released.
      const bool belongs = !target || std::string(target) == kTarget;
      if (attrs) g_hash_table_unref(attrs);
      if (belongs) items.push_back(std::move(item));
    }
    g_list_free(found);
    return items;
  }

  // The one item of the entry.
  std::expected<Ref<SecretItem>, std::string> single_item() const {
    auto found = items();
    if (!found) return std::unexpected(found.error());
    if (found->empty()) return std::unexpected(std::string(kNoEntry));
    // Several matches are an error rather than a choice, since taking one of them could read or
    // delete the wrong item.
    if (found->size() > 1) {
      std::string listing;
      for (const auto& item : *found) {
        if (!listing.empty()) listing += ", ";
        listing += g_dbus_proxy_get_object_path(G_DBUS_PROXY(item.get()));
      }
      return std::unexpected("Entry is matched by " + std::to_string(found->size()) + " credendials: [" + listing +
                             "]");
    }
    if (secret_item_get_locked((*found)[0].get())) return std::unexpected(access_failure("SS Error: object locked"));
    return std::move((*found)[0]);
  }

  std::expected<std::string, std::string> get_password() const {
    auto item = single_item();
    if (!item) return std::unexpected(item.error());
    ErrorGuard e;
    // The search returned the item without its secret; until it is loaded, secret_item_get_secret
    // has nothing to return.
    if (!secret_item_load_secret_sync(item->get(), nullptr, &e.error)) return std::unexpected(describe(e.error));
    SecretValue* value = secret_item_get_secret(item->get());
    if (!value) return std::unexpected(describe(nullptr));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // The bytes belong to the value and are copied before it is released. The explicit length
    // keeps any NUL bytes inside the secret.
    std::string text(bytes ? bytes : "", bytes ? length : 0);
    secret_value_unref(value);
    if (!util::is_valid_utf8(text)) return std::unexpected(std::string("Password cannot be UTF-8 encoded"));
    return text;
  }

  Status delete_password() const {
    auto item = single_item();
    if (!item) return std::unexpected(item.error());
    ErrorGuard e;
    if (!secret_item_delete_sync(item->get(), nullptr, &e.error)) return std::unexpected(describe(e.error));
    return {};
  }

  Status set_password(const std::string& password) const {
    auto found = items();
    if (!found) return std::unexpected(found.error());
    SecretValue* value = secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
    ErrorGuard e;
    // The branches below record their outcome here instead of returning, so that the value is
    // released in one place.
    Status status;
    if (found->size() > 1) {
      status = std::unexpected(single_item().error());  // the description of several matches
    } else if (found->size() == 1) {
      // Overwrites the secret alone; the item keeps its label and attributes, even if it was
      // written without a target.
      if (!secret_item_set_secret_sync((*found)[0].get(), value, nullptr, &e.error))
        status = std::unexpected(describe(e.error));
    } else {
      status = create_item(value);
    }
    secret_value_unref(value);
    return status;
  }

 private:
  Status create_item(SecretValue* value) const {
    ErrorGuard e;
    Ref<SecretCollection> collection(secret_collection_for_alias_sync(service_.get(), SECRET_COLLECTION_DEFAULT,
                                                                      SECRET_COLLECTION_NONE, nullptr, &e.error));
    // The result can be null without an error when the alias names no collection; describe then
    // answers with its text for a missing result.
    if (!collection) return std::unexpected(describe(e.error));
    if (secret_collection_get_locked(collection.get())) {
      GList* objects = g_list_append(nullptr, collection.get());
      GList* unlocked = nullptr;
      // This may show the user a prompt. The input list only borrows the collection, while the
      // output list holds references of its own, hence the two different ways of freeing them.
      secret_service_unlock_sync(service_.get(), objects, nullptr, &unlocked, &e.error);
      g_list_free(objects);
      const bool any = unlocked != nullptr;
      g_list_free_full(unlocked, g_object_unref);
      if (e.error) return std::unexpected(describe(e.error));
      // No error and nothing unlocked means that the user closed the prompt.
      if (!any) return std::unexpected(access_failure("SS error: prompt dismissed"));
    }
    // The label is for display. Lookups go by attributes, so the library version in it does not
    // affect finding the item later.
    const std::string label = "glyphtide libsecret " + std::to_string(SECRET_MAJOR_VERSION) + "." +
                              std::to_string(SECRET_MINOR_VERSION) + "." + std::to_string(SECRET_MICRO_VERSION) +
                              " for target '" + kTarget + "' on service '" + kService + "' for user '" + kAccount +
                              "'";
    GHashTable* attributes = entry_attributes(true);
    // Without the replace flag this would add a second item beside an equal one, so set_password
    // calls it only after a search found none.
    Ref<SecretItem> item(secret_item_create_sync(collection.get(), nullptr, attributes, label.c_str(), value,
                                                 SECRET_ITEM_CREATE_NONE, nullptr, &e.error));
    g_hash_table_unref(attributes);
    if (!item) return std::unexpected(describe(e.error));
    return {};
  }

  std::unique_ptr<SecretService, ServiceCloser> service_;
};

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> env_key() {
  const char* value = std::getenv(kEnvVariable);
  // A value that is not valid UTF-8 counts as unset. A valid one is copied, because a later change
  // to the environment may invalidate the pointer.
  if (!value || !util::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

bool is_blank(std::string_view text) { return util::trim(text).empty(); }

}  // namespace

bool has_api_key() {
  if (auto key = env_key(); key && !is_blank(*key)) return true;
  auto session = Session::open();
  if (!session) return false;
  // Any readable entry counts here, even a blank one, which read_api_key would pass over. An entry
  // that is locked, matched more than once or not UTF-8 gives false.
  return session->get_password().has_value();
}

std::expected<std::string, std::string> read_api_key() {
  // Failures of the store are dropped on purpose of the fallback: without a bus or a daemon, the
  // variable is still consulted.
  if (auto session = Session::open()) {
    if (auto stored = session->get_password(); stored && !is_blank(*stored)) return std::string(util::trim(*stored));
  }
  if (auto key = env_key(); key && !is_blank(*key)) return std::string(util::trim(*key));
  return std::unexpected(std::string("API key not set"));
}

std::expected<void, std::string> set_api_key(const std::string& key) {
  const std::string trimmed(util::trim(key));
  // Checked before the store is touched, so a blank key leaves the present entry as it was.
  if (trimmed.empty()) return std::unexpected(std::string("API key cannot be empty"));
  auto session = Session::open();
  if (!session) return std::unexpected(session.error());
  (void)session->delete_password();  // whatever was there goes; a missing entry is fine
  // After a successful deletion this creates a new item with all four attributes. If the deletion
  // failed, a single remaining item is overwritten, and several end in the error that lists them.
  return session->set_password(trimmed);
}

std::expected<void, std::string> clear_api_key() {
  auto session = Session::open();
  if (!session) return std::unexpected(session.error());
  return session->delete_password();
}

}  // namespace saas
