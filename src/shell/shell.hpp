// The desktop shell: one GTK window hosting a WebKitGTK view, the embedded page served from
// glyphtide://localhost/, named commands with JSON in and out, events to the page, plug-ins
// and the permission table. The toolkit stays behind this header.
//
// Threads: `Builder::run` and every hook run on the GTK main thread. `Invoke::resolve`/`reject`,
// `App::emit` and the folder lookups may be called from any thread.
//
// The page side. A document-start script defines `window.__GLYPHTIDE_IPC__` on every page of
// glyphtide://localhost/ (and nowhere else):
//   invoke(cmd, args?) -> Promise        args: an object (sent as JSON, default {}) or an
//                                        ArrayBuffer / typed array (sent as raw bytes).
//                                        Resolves with the value, rejects with the error string.
//   listen(event, handler) -> Promise<id>   handler(payload) runs for every event of that name.
//   unlisten(event, id) -> Promise<void>
//   os = {type: "linux", platform: "linux", arch: "x86_64", family: "unix", version}
// Commands are accepted only while the view shows glyphtide://localhost/. The app's own
// commands take their arguments object directly, e.g. invoke("ocr_image", {...}). Plug-in
// commands are "plugin:NAME|CMD" and pass the permission table first:
//   invoke("plugin:sql|load", {db: "sqlite:glyphtide.db"})            -> the same db string
//   invoke("plugin:sql|execute", {db, query, values: [...]})          -> [rowsAffected, lastInsertId]
//   invoke("plugin:sql|select", {db, query, values: [...]})           -> [{column: value, ...}, ...]
//   invoke("plugin:sql|close", {db?})                                 -> true
//     ($1, $2, ... in the query are values[0], values[1], ...; one number may occur twice.)
//   invoke("plugin:dialog|open", {options: {title?, multiple?, directory?, defaultPath?,
//          filters?: [{name, extensions: ["png", ...]}]}})           -> null | path | [paths]
//   invoke("plugin:dialog|save", {options: {title?, defaultPath?, filters?}}) -> null | path
//   invoke("plugin:path|resolve_directory", {directory: "AppLocalData", path?}) -> absolute path
//   invoke("plugin:path|join", {paths: [...]})                        -> joined path
//   invoke("plugin:opener|open_url", {url})   -> null; only mailto:, tel:, http:, https:
// "plugin:window|show" and every "plugin:fs|..." command are refused.
#pragma once

#include <nlohmann/json.hpp>

#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace shell {

// Ordered: records written to the page keep their key order.
using Json = nlohmann::ordered_json;

class App;
class Window;

// The body of one command call as the page sent it. The page sends JSON (kind "json") or raw
// bytes (kind "raw", e.g. an ArrayBuffer). JSON text is parsed on first use, so a task thread
// parses its own arguments and the main thread never does.
class Payload {
 public:
  static Payload from_json_text(std::string text);
  static Payload from_bytes(std::vector<unsigned char> bytes);

  bool is_raw() const { return raw_; }
  const std::vector<unsigned char>& bytes() const { return bytes_; }
  // The parsed JSON value (an object for every call the page makes). Throws std::runtime_error
  // with the parser's message when the text is not JSON.
  const Json& json() const;

 private:
  bool raw_ = false;
  std::string text_;
  std::vector<unsigned char> bytes_;
  mutable std::optional<Json> parsed_;
};

// One command call. Exactly one answer reaches the page: the first `resolve`/`reject` wins and
// later ones are ignored; a call dropped without any answer is rejected with
// "command dropped without an answer", so the page never waits forever.
// Copies share the call; any copy may answer, from any thread.
class Invoke {
 public:
  // ok = true: `value` is the result; ok = false: `value` is the error string.
  using Answer = std::function<void(bool ok, const Json& value)>;

  Invoke(std::string command, Payload payload, App* app, Answer answer);

  const std::string& command() const;
  const Payload& payload() const;
  App& app() const;

  void resolve(Json value) const;              // {"ok":true,"value":value}
  void reject(const std::string& error) const;  // {"ok":false,"error":error}
  bool answered() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Page-load notification: a load that starts and a load that finishes each give one.
struct PageLoad {
  enum class Kind { Started, Finished } kind;
  std::string url;
};

// Window events forwarded to listeners. Drag-and-drop carries the paths in the order the
// toolkit reported them; `Other` stands for everything else (moves, resizes, focus, close).
struct WindowEvent {
  enum class Kind { DragEnter, DragOver, DragDrop, DragLeave, Other } kind = Kind::Other;
  std::vector<std::filesystem::path> paths;  // DragEnter and DragDrop only
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;  // "main"
  virtual void show() = 0;                       // main thread only
  virtual bool is_visible() const = 0;
};

// A plug-in answers "plugin:NAME|CMD" calls that passed the permission table.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Called on the main thread; may answer later from any thread.
  virtual void handle(const std::string& command, const Invoke& call) = 0;
};

// Handle to the running application: events, managed state and folder lookups.
class App {
 public:
  virtual ~App() = default;

  // Sends `payload` to every listener of `event` in the page. Events are delivered in the order
  // they were emitted, and a reply resolved after an emit reaches the page after that event.
  // Returns false when the event name is not acceptable (empty or holding characters other than
  // letters, digits, '-', '/', ':' and '_').
  virtual bool emit(const std::string& event, const Json& payload) = 0;

  virtual Window* window(const std::string& label) = 0;

  // Folder lookups. The resource folder is where the model files and notices ship.
  virtual std::filesystem::path resource_dir() const = 0;
  virtual std::optional<std::filesystem::path> download_dir() const = 0;
  virtual std::filesystem::path local_data_dir() const = 0;  // $XDG_DATA_HOME/<identifier>

  // Managed state: one object per type, put in before the loop runs.
  template <class T>
  T& state() const {
    return *std::any_cast<std::shared_ptr<T>>(managed(std::type_index(typeid(T))));
  }

 protected:
  virtual const std::any& managed(std::type_index type) const = 0;
};

// A database migration registered with the SQL plug-in for one connection string.
struct Migration {
  long long version;
  std::string description;
  std::string sql;  // applied verbatim; its checksum is recorded in the database
};

// Identity, window and assets: the fixed description the shell runs with.
struct Context;  // defined in shell/context.hpp

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;

  Builder& plugin(std::unique_ptr<Plugin> plugin);
  template <class T>
  Builder& manage(std::shared_ptr<T> object) {
    return manage_any(std::type_index(typeid(T)), std::any(std::move(object)));
  }
  Builder& setup(std::function<void(App&)> hook);
  // Returns true when the command was handled (answered now or later), false for
  // "Command {} not found".
  Builder& invoke_handler(std::function<bool(const Invoke&)> handler);
  Builder& on_page_load(std::function<void(Window&, const PageLoad&)> handler);
  Builder& on_window_event(std::function<void(Window&, const WindowEvent&)> handler);
  // The process's arguments. "--automation" lets a WebDriver session drive the main view;
  // every other argument is left to the toolkit.
  Builder& arguments(int argc, char** argv);

  // Creates the window, loads the page and runs the GTK loop until the window closes.
  // Returns the loop's exit status; throws std::runtime_error when the shell cannot start.
  int run(const Context& context);

  struct Impl;

 private:
  Builder& manage_any(std::type_index type, std::any object);
  std::unique_ptr<Impl> impl_;
};

// The standard plug-ins.
std::unique_ptr<Plugin> os_plugin();
std::unique_ptr<Plugin> opener_plugin();
std::unique_ptr<Plugin> fs_plugin();
std::unique_ptr<Plugin> sql_plugin(std::vector<std::pair<std::string, std::vector<Migration>>> migrations);
std::unique_ptr<Plugin> dialog_plugin();

}  // namespace shell
