// The window, the web view, the asset scheme, the page bridge and the drag-and-drop hooks.
#include <gtk/gtk.h>
#include <sys/utsname.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>

#include "runtime/runtime.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/context.hpp"
#include "shell/internal.hpp"
#include "shell/paths.hpp"
#include "shell/permissions.hpp"
#include "shell/shell.hpp"
#include "util/finder.hpp"
#include "util/log.hpp"

namespace shell {

namespace detail {
namespace {
// Set by build_window and cleared by the window's destroy handler, so main_gtk_window returns null
// before and after the window's life.
GtkWindow* g_main_window = nullptr;
}
GtkWindow* main_gtk_window() { return g_main_window; }
}  // namespace detail

// Everything the builder collects before the start. Builder::run moves it into AppImpl, which
// reads it for the rest of the process.
struct Builder::Impl {
  std::vector<std::unique_ptr<Plugin>> plugins;
  std::map<std::type_index, std::any> managed;
  std::vector<std::function<void(App&)>> setups;
  std::function<bool(const Invoke&)> handler;
  std::vector<std::function<void(Window&, const PageLoad&)>> page_load;
  std::vector<std::function<void(Window&, const WindowEvent&)>> window_events;
  std::vector<std::string> args;
};

namespace {

// How long a leave is held back to see whether a drop or a new motion follows, in milliseconds.
constexpr guint kLeaveDelayMs = 120;

std::string os_version() {
  struct utsname name{};
  if (uname(&name) != 0) return "";
  return name.release;
}

// Listener bookkeeping of the page. Delivery itself happens in the page, which keeps the
// handlers; the native side only records who listens.
class EventPlugin : public Plugin {
 public:
  std::string name() const override { return "event"; }
  // A value of the wrong JSON type makes args.value throw. dispatch catches that and rejects the
  // call, so there is no handling for it here.
  void handle(const std::string& command, const Invoke& call) override {
    const Json& args = call.payload().json();
    std::string event = args.value("event", "");
    if (!valid_event_name(event)) return call.reject("invalid event name");
    if (command == "listen") {
      long long id = args.value("handler", 0LL);
      // A set, so the same id sent twice is recorded once. The id goes back as the result.
      listeners_[event].insert(id);
      return call.resolve(id);
    }
    if (command == "unlisten") {
      long long id = args.value("eventId", 0LL);
      // Unknown events and ids are accepted silently, which makes a repeated unlisten harmless.
      // find is used because operator[] would add an empty entry.
      if (auto it = listeners_.find(event); it != listeners_.end()) it->second.erase(id);
      return call.resolve(nullptr);
    }
    call.reject("Command plugin:event|" + command + " not found");
  }
  // Called when a page load starts: the handlers lived in the old document, so their ids mean
  // nothing to the next one.
  void clear() { listeners_.clear(); }

 private:
  std::map<std::string, std::set<long long>> listeners_;
};

// Answers path questions of the page. The application identifier is kept because base_directory
// needs it besides the directory name.
class PathPlugin : public Plugin {
 public:
  explicit PathPlugin(std::string identifier) : identifier_(std::move(identifier)) {}
  std::string name() const override { return "path"; }
  void handle(const std::string& command, const Invoke& call) override {
    const Json& args = call.payload().json();
    if (command == "resolve_directory") {
      auto base = base_directory(args.value("directory", ""), identifier_);
      if (!base) return call.reject(base.error());
      // A "path" that is missing or not a string counts as empty, and the base directory is then
      // returned alone.
      std::string rest = args.contains("path") && args["path"].is_string() ? args["path"].get<std::string>() : "";
      return call.resolve(rest.empty() ? base->string() : join_paths({base->string(), rest}));
    }
    if (command == "join") {
      if (!args.contains("paths") || !args["paths"].is_array()) return call.reject("join needs a list of paths");
      std::vector<std::string> pieces;
      for (const auto& p : args["paths"]) {
        // One entry that is not a string rejects the whole call, so no partly joined path is
        // returned.
        if (!p.is_string()) return call.reject("join needs a list of paths");
        pieces.push_back(p.get<std::string>());
      }
      return call.resolve(join_paths(pieces));
    }
    call.reject("Command plugin:path|" + command + " not found");
  }

 private:
  std::string identifier_;
};

class AppImpl;

// A thin view of the single native window. Both pointers are borrowed: they are null until
// build_window sets them and null again after the destroy signal, so each use outside building has
// to allow for that.
class MainWindow : public Window {
 public:
  const std::string& label() const override { return label_; }
  void show() override {
    if (!window_) return;
    gtk_widget_show(window_);
    // Showing alone does not raise a window that is already visible, so present asks for it to
    // come to the front as well.
    gtk_window_present(GTK_WINDOW(window_));
  }
  bool is_visible() const override { return window_ && gtk_widget_get_visible(window_); }

  // Empty until build_window copies it from the configuration, so a lookup by the configured label
  // finds nothing earlier.
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

// Progress of one drag from outside. Paths arrive asynchronously in on_drag_data, and the two
// waiting flags tell it which request is being answered.
struct DragState {
  bool entered = false;        // an enter was seen and not yet left or dropped
  bool enter_pending = false;  // waiting for the entering drag's paths
  bool dropping = false;       // waiting for the dropped paths
  // GLib source id of the held-back leave, 0 when none is running.
  guint leave_timer = 0;
};

// The running application: it owns the plugins and hooks, builds the window and routes calls
// between page and native code. GTK and WebKit callbacks are static functions that get this object
// as their user data, so it must stay at one address while the loop runs.
class AppImpl : public App {
 public:
  AppImpl(std::unique_ptr<Builder::Impl> impl, const Context& context)
      : impl_(std::move(impl)), context_(context), local_data_(local_data_folder(context.identifier)) {
    auto events = std::make_unique<EventPlugin>();
    // The raw pointer is taken before the move, which empties the unique_ptr. The plugin list
    // keeps the object alive.
    events_ = events.get();
    impl_->plugins.push_back(std::move(events));
    // The built-in plugins are appended after the builder's own, and plugin() returns the first
    // match, so an added plugin named "event" or "path" takes precedence.
    impl_->plugins.push_back(std::make_unique<PathPlugin>(context.identifier));
    for (const auto& arg : impl_->args)
      if (arg == "--automation") automation_ = true;
  }

  // True means the name was valid and the script was queued, not that a listener ran. The script
  // is built on the calling thread, so the payload need not outlive the call.
  bool emit(const std::string& event, const Json& payload) override {
    if (!valid_event_name(event)) return false;
    std::string script = dispatch_script(event, payload);
    runtime::post_main([this, script = std::move(script)] {
      // Checked when the task runs, because the window may have been destroyed since the event was
      // queued.
      if (!window_.view_) return;
      webkit_web_view_evaluate_javascript(window_.view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    });
    return true;
  }

  Window* window(const std::string& label) override { return label == window_.label_ ? &window_ : nullptr; }
  std::filesystem::path resource_dir() const override { return util::resource_folder(); }
  std::optional<std::filesystem::path> download_dir() const override { return download_folder(); }
  std::filesystem::path local_data_dir() const override { return local_data_; }

  int run();

 protected:
  const std::any& managed(std::type_index type) const override {
    auto it = impl_->managed.find(type);
    // Asking for a type that was never registered is a programming error, so it throws. Inside a
    // command handler, dispatch turns that into a rejection.
    if (it == impl_->managed.end()) throw std::logic_error("no managed state of this type");
    return it->second;
  }

 private:
  void build_window();
  void receive(JSCValue* message, WebKitScriptMessageReply* reply);
  void dispatch(const Invoke& call);
  void page_loaded(PageLoad::Kind kind);
  void window_event(WindowEvent event);
  bool decide_navigation(WebKitNavigationAction* action);
  void schedule_leave();
  void cancel_leave();

  static void on_scheme(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* drag, gint, gint, guint time, gpointer self);
  static void on_drag_leave(GtkWidget* widget, GdkDragContext* drag, guint, gpointer self);
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* drag, gint, gint, guint time, gpointer self);
  static void on_drag_data(GtkWidget* widget, GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint,
                           guint time, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);

  // Linear search in registration order; null when no plugin has the name.
  Plugin* plugin(const std::string& name) {
    for (auto& p : impl_->plugins)
      if (p->name() == name) return p.get();
    return nullptr;
  }

  // Declared before context_ and local_data_, which is also the order in which the constructor
  // initialises them.
  std::unique_ptr<Builder::Impl> impl_;
  Context context_;
  std::filesystem::path local_data_;
  // Borrowed from impl_->plugins, to reach clear() without a lookup by name.
  EventPlugin* events_ = nullptr;
  MainWindow window_;
  DragState drag_;
  bool automation_ = false;
};

void AppImpl::on_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<AppImpl*>(self);
  GError* error = nullptr;
  // ENCODED leaves the escapes in the path, because serve_asset decodes them itself. Decoding
  // twice would turn "%2541" into "A" instead of "%41".
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, &error);
  // A parse failure leaves uri null and error set, while a wrong host leaves a valid uri and no
  // error. Hence both are released conditionally.
  if (!uri || g_strcmp0(g_uri_get_host(uri), "localhost") != 0) {
    if (error) g_error_free(error);
    if (uri) g_uri_unref(uri);
    GError* refused = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, refused);
    g_error_free(refused);
    return;
  }
  // Copied because g_uri_get_path returns memory owned by uri, which is released next.
  std::string path = g_uri_get_path(uri);
  g_uri_unref(uri);
  auto served = serve_asset(*app->context_.assets, path, util::log_debug);
  if (!served) {
    GError* missing = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, missing);
    g_error_free(missing);
    return;
  }
  // The vector moves to the heap so that the GBytes can use its storage without a copy. The free
  // function deletes it when the last reference to the GBytes goes, which may be after this
  // function returns.
  auto* bytes = new std::vector<unsigned char>(std::move(served->bytes));
  GBytes* data = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            [](gpointer p) { delete static_cast<std::vector<unsigned char>*>(p); },
                                            bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, served->mime.c_str());
  // The page's fetch() sees only what the headers say, so the type goes there as well.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served->mime.c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(g_bytes_get_size(data)).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop the local references only; the request and the stream keep what they still need.
  // The headers are not released here because the response owns them.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

gboolean AppImpl::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self) {
  static_cast<AppImpl*>(self)->receive(message, reply);
  // TRUE tells WebKit that the reply is taken care of, even when the answer comes later. receive
  // holds its own reference for that.
  return TRUE;
}

// A missing property reads as undefined in JavaScript, so it gives an empty string, as does a
// value of any other type.
std::string string_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string text;
  if (value && jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    text = s;
    g_free(s);
  }
  if (value) g_object_unref(value);
  return text;
}

void AppImpl::receive(JSCValue* message, WebKitScriptMessageReply* reply) {
  // The reply and its script context stay referenced until the answer went back on the main
  // thread; an answer from a task thread is serialised there and posted in order with events.
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  webkit_script_message_reply_ref(reply);
  // This must run exactly once per call, since it releases the two references taken above. A call
  // left without an answer would keep both, and the page's promise would stay pending.
  Invoke::Answer answer = [js, reply](bool ok, const Json& value) {
    std::string text = reply_text(ok, value);
    runtime::post_main([js, reply, text = std::move(text)] {
      // JSON escapes control characters, so the text has no embedded zero byte at which c_str()
      // would cut it short.
      JSCValue* result = jsc_value_new_string(js, text.c_str());
      webkit_script_message_reply_return_value(reply, result);
      g_object_unref(result);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  };

  // Only an object can carry the command's properties, so anything else is rejected before they
  // are read.
  if (!jsc_value_is_object(message)) {
    Invoke(std::string(), Payload::from_json_text("{}"), this, std::move(answer)).reject("malformed command call");
    return;
  }
  std::string cmd = string_property(message, "cmd");
  std::string kind = string_property(message, "kind");
  // The default when args is missing, undefined or null, so that a handler reading JSON finds an
  // empty object.
  Payload payload = Payload::from_json_text("{}");
  JSCValue* args = jsc_value_object_get_property(message, "args");
  if (kind == "raw" && args && jsc_value_is_string(args)) {
    // Bytes travel as base64: the message channel turns typed arrays into plain objects.
    char* text = jsc_value_to_string(args);
    gsize size = 0;
    guchar* data = g_base64_decode(text, &size);
    payload = Payload::from_bytes(std::vector<unsigned char>(data, data + size));
    g_free(data);
    g_free(text);
  } else if (args && jsc_value_is_string(args)) {
    char* text = jsc_value_to_string(args);
    payload = Payload::from_json_text(text);
    g_free(text);
  } else if (args && !jsc_value_is_undefined(args) && !jsc_value_is_null(args)) {
    // Values posted without the bridge script's encoding are serialised here. The result can be
    // null when a value has no JSON form, and g_free accepts null.
    char* text = jsc_value_to_json(args, 0);
    payload = Payload::from_json_text(text ? text : "{}");
    g_free(text);
  }
  if (args) g_object_unref(args);

  // The call is created before the origin check because rejecting it is what sends the answer and
  // releases the references.
  Invoke call(cmd, std::move(payload), this, std::move(answer));
  // The view's current address decides, not anything in the message. A destroyed view gives null
  // and is refused too.
  const char* uri = window_.view_ ? webkit_web_view_get_uri(window_.view_) : nullptr;
  if (!uri || !on_app_origin(uri)) {
    call.reject("Commands are accepted only from the application's own page");
    return;
  }
  dispatch(call);
}

// Plugin commands such as "plugin:path|join" pass the permission check before the plugin is looked
// up, so a refused command does not reveal whether the plugin exists. Other commands go to the
// application's handler without that check.
void AppImpl::dispatch(const Invoke& call) {
  const std::string& cmd = call.command();
  try {
    if (auto target = parse_plugin_command(cmd)) {
      if (auto allowed = check_permission(*target); !allowed) return call.reject(allowed.error());
      Plugin* p = plugin(target->plugin);
      if (!p) return call.reject("Command " + cmd + " not found");
      p->handle(target->command, call);
      return;
    }
    // The handler returns false for a command it does not know. Having no handler at all has the
    // same result.
    if (!impl_->handler || !impl_->handler(call)) call.reject("Command " + cmd + " not found");
  } catch (const std::exception& e) {
    call.reject(e.what());
  }
}

void AppImpl::page_loaded(PageLoad::Kind kind) {
  // Cleared before the hooks run, so they find no records of the previous document.
  if (kind == PageLoad::Kind::Started) events_->clear();
  const char* uri = webkit_web_view_get_uri(window_.view_);
  PageLoad load{kind, uri ? uri : ""};
  // Each hook has its own try block: one that throws is logged, and the later ones still run.
  for (auto& hook : impl_->page_load) {
    try {
      hook(window_, load);
    } catch (const std::exception& e) {
      util::log_line(std::string("glyphtide: page-load handler failed: ") + e.what(), util::LogStream::err);
    }
  }
}

// Hooks run synchronously on the caller's thread, in registration order, with the same isolation
// of failures as in page_loaded.
void AppImpl::window_event(WindowEvent event) {
  for (auto& hook : impl_->window_events) {
    try {
      hook(window_, event);
    } catch (const std::exception& e) {
      util::log_line(std::string("glyphtide: window-event handler failed: ") + e.what(), util::LogStream::err);
    }
  }
}

void AppImpl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* app = static_cast<AppImpl*>(self);
  // Redirects and commits are ignored; hooks hear about the start and the finish. A finish does
  // not prove success, since WebKit also signals it after a failed load.
  if (event == WEBKIT_LOAD_STARTED) app->page_loaded(PageLoad::Kind::Started);
  else if (event == WEBKIT_LOAD_FINISHED) app->page_loaded(PageLoad::Kind::Finished);
}

// True lets the view load the address. The two about: addresses cover blank documents and inline
// frames, which have no address on the app's origin.
bool AppImpl::decide_navigation(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri ? uri : "";
  if (on_app_origin(target) || target == "about:blank" || target == "about:srcdoc") return true;
  // Leaving the app's origin is never allowed in the view. A link the user followed opens in
  // the default browser when the opener's scope allows its address.
  bool followed = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                  webkit_navigation_action_is_user_gesture(action);
  // Both conditions are needed: a script that navigates without a user gesture opens nothing, even
  // if the scope allows the address.
  if (followed && opener_allows(target)) {
    GError* error = nullptr;
    // The copy provides the terminating zero that a string_view does not promise, and it lives
    // until the call returns.
    if (!g_app_info_launch_default_for_uri(std::string(target).c_str(), nullptr, &error)) {
      util::log_line(std::string("glyphtide: cannot open the link in the browser: ") + error->message, util::LogStream::err);
      g_error_free(error);
    }
  } else {
    util::log_debug("navigation away from the application refused");
  }
  return false;
}

gboolean AppImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
  auto* app = static_cast<AppImpl*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    auto* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // Run for new-window requests as well, so a followed external link with a new-window target
    // still reaches the browser although the window is refused.
    bool allowed = app->decide_navigation(action);
    if (allowed && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) webkit_policy_decision_use(decision);
    else webkit_policy_decision_ignore(decision);  // the app has one window: no pop-ups
    return TRUE;
  }
  // FALSE leaves the other decisions, such as those about responses, to WebKit's default.
  return FALSE;
}

// Drag and drop of files from outside. The toolkit signals a leave before every drop, so the
// leave is held back briefly and dropped when a drop follows. Drags that start inside the page,
// and drags that carry no file list (text from another program), stay with the web view.
GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

// Both tests must hold: the drag did not start in this widget, and it offers a URI list. The
// target list belongs to the drag context and is not freed.
bool from_outside(GtkWidget* widget, GdkDragContext* drag) {
  if (gtk_drag_get_source_widget(drag) == widget) return false;
  for (GList* t = gdk_drag_context_list_targets(drag); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list()) return true;
  return false;
}

std::vector<std::filesystem::path> dropped_paths(GtkSelectionData* data) {
  std::vector<std::filesystem::path> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  // No URIs in the data gives an empty list, so receivers of enter and drop events must accept
  // one.
  if (!uris) return paths;
  for (gchar** u = uris; *u; ++u) {
    if (gchar* file = g_filename_from_uri(*u, nullptr, nullptr)) {
      paths.emplace_back(file);
      g_free(file);
    }
  }
  g_strfreev(uris);
  return paths;
}

void AppImpl::cancel_leave() {
  // Zero is not a valid source id, and GLib complains about removing a source that does not exist.
  if (drag_.leave_timer) g_source_remove(drag_.leave_timer);
  drag_.leave_timer = 0;
}

// Cancelling first keeps at most one timer running, so a run of leaves is reported once, 120 ms
// after the last.
void AppImpl::schedule_leave() {
  cancel_leave();
  drag_.leave_timer = g_timeout_add(
      kLeaveDelayMs,
      [](gpointer self) -> gboolean {
        auto* app = static_cast<AppImpl*>(self);
        // Resetting also zeroes leave_timer. That matters because returning G_SOURCE_REMOVE
        // destroys the source, and a later cancel_leave must not remove the old id. It comes
        // before the event so that hooks run with the drag already over.
        app->drag_ = DragState{};
        app->window_event(WindowEvent{WindowEvent::Kind::DragLeave, {}});
        return G_SOURCE_REMOVE;
      },
      this);
}

gboolean AppImpl::on_drag_motion(GtkWidget* widget, GdkDragContext* drag, gint, gint, guint time, gpointer self) {
  auto* app = static_cast<AppImpl*>(self);
  // FALSE passes the drag on to the web view's own handling.
  if (!from_outside(widget, drag)) return FALSE;
  // A motion soon after a leave means the drag is still here. Since entered is still set, it
  // continues as DragOver without a second DragEnter.
  app->cancel_leave();
  if (!app->drag_.entered) {
    app->drag_.entered = true;
    app->drag_.enter_pending = true;
    // The paths are not known yet. This asks the source for them, and on_drag_data reports
    // DragEnter when they arrive.
    gtk_drag_get_data(widget, drag, uri_list(), time);
  } else if (!app->drag_.enter_pending) {
    app->window_event(WindowEvent{WindowEvent::Kind::DragOver, {}});
  }
  // Sent for each accepted motion, because the source expects an answer to each one. Copy is the
  // action offered.
  gdk_drag_status(drag, GDK_ACTION_COPY, time);
  return TRUE;
}

void AppImpl::on_drag_leave(GtkWidget* widget, GdkDragContext* drag, guint, gpointer self) {
  auto* app = static_cast<AppImpl*>(self);
  if (!from_outside(widget, drag)) return;
  // The signal has no return value to stop it with, so this is what keeps the web view's default
  // handler from seeing the leave.
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // The state stays as it is until the timer fires, so a drop or a motion in between can carry on
  // from it.
  if (app->drag_.entered) app->schedule_leave();
}

gboolean AppImpl::on_drag_drop(GtkWidget* widget, GdkDragContext* drag, gint, gint, guint time, gpointer self) {
  auto* app = static_cast<AppImpl*>(self);
  if (!from_outside(widget, drag)) return FALSE;
  app->cancel_leave();
  // Set before the request, so that on_drag_data takes the data that arrives for the drop. The
  // event and the end of the drag are left to it.
  app->drag_.dropping = true;
  gtk_drag_get_data(widget, drag, uri_list(), time);
  return TRUE;
}

void AppImpl::on_drag_data(GtkWidget* widget, GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint,
                           guint time, gpointer self) {
  auto* app = static_cast<AppImpl*>(self);
  if (!from_outside(widget, drag)) return;
  // The web view would otherwise load the dropped file.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  // The drop is tested first because enter_pending may still be set when the user drops quickly.
  // If a second set of data arrives after that, it finds both flags cleared and does nothing.
  if (app->drag_.dropping) {
    // Success is reported with deletion off, so the source keeps its files.
    gtk_drag_finish(drag, TRUE, FALSE, time);
    app->drag_ = DragState{};
    app->window_event(WindowEvent{WindowEvent::Kind::DragDrop, dropped_paths(data)});
  } else if (app->drag_.enter_pending) {
    // If the held-back leave fired before the paths came, the flag is already cleared and no late
    // DragEnter follows the DragLeave.
    app->drag_.enter_pending = false;
    app->window_event(WindowEvent{WindowEvent::Kind::DragEnter, dropped_paths(data)});
  }
}

// Connected only with --automation. It names the application to the driver and offers the existing
// view for control.
void AppImpl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* app = static_cast<AppImpl*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->context_.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                     // The one view is handed out each time, so a driver's request for a browsing
                     // context creates no second window.
                     return static_cast<AppImpl*>(self)->window_.view_;
                   }),
                   self);
}

// Order matters: the web context and the content manager are given to the view at construction, so
// the scheme, the message handler and the script are set up first. The page is not loaded here;
// run does that once everything is connected.
void AppImpl::build_window() {
  const WindowConfig& config = context_.window;
  window_.label_ = config.label;

  std::string data_dir = (local_data_ / "webview").string();
  // The cache goes below the user's cache directory, apart from the website data, so that it can
  // be deleted without losing stored data.
  std::string cache_dir = (std::filesystem::path(g_get_user_cache_dir()) / context_.identifier / "webview").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // on_scheme answers each request for this scheme. No destroy callback is needed, because AppImpl
  // is not released.
  webkit_web_context_register_uri_scheme(web, "glyphtide", on_scheme, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  // Treated as a secure context, so page features that WebKit limits to such contexts are
  // available. The next call lets CORS requests use the scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, "glyphtide");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "glyphtide");
  if (automation_) {
    webkit_web_context_set_automation_allowed(web, TRUE);
    g_signal_connect(web, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The name has to match window.webkit.messageHandlers.glyphtide in the bridge script and the
  // detail in the signal name below.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "glyphtide", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::glyphtide", G_CALLBACK(on_message), this);
  std::string script = bridge_script(os_version());
  const gchar* allow[] = {"glyphtide://localhost/*", nullptr};
  // Document start puts the bridge in place before the page's own scripts run. Frames inside the
  // page and addresses outside the allow list do not get it.
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);

  WebKitSettings* settings =
      webkit_settings_new_with_settings("enable-javascript", TRUE, "enable-developer-extras", FALSE, nullptr);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager",
                                            content, "settings", settings, "is-controlled-by-automation",
                                            automation_ ? TRUE : FALSE, nullptr));
  // The view holds its own references to these three, so the local ones can go.
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(web);
  window_.view_ = view;
  // Channels from 0 to 255 are scaled to the 0 to 1 that GDK expects, so 51 becomes 0.2.
  GdkRGBA background{config.background.r / 255.0, config.background.g / 255.0, config.background.b / 255.0,
                     config.background.a / 255.0};
  webkit_web_view_set_background_color(view, &background);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  // Without these handlers the web view handles file drags in its default way and hooks get no
  // drag events.
  if (config.drag_drop) {
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), this);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), this);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window_.window_ = window;
  detail::g_main_window = GTK_WINDOW(window);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  // Only the minimum size is marked as set, so the other zeroed fields of hints are ignored.
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  if (config.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  // Raw RGBA, 32 by 32 pixels at 4 bytes each, is 4096 bytes with rows of 128. With any other
  // length the window gets no icon, and the pixels would not fit the fixed layout below.
  if (context_.icon.size() == 32 * 32 * 4) {
    GBytes* pixels = g_bytes_new(context_.icon.data(), context_.icon.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
    g_bytes_unref(pixels);
  }
  char css[96];
  std::snprintf(css, sizeof css, "window { background-color: rgba(%d,%d,%d,%.3f); }", config.background.r,
                config.background.g, config.background.b, config.background.a / 255.0);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // A driver ending its session closes the browsing context; the program ends with it.
  if (automation_) g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  // Showing the window does not show its children, so the view is made visible here, even when the
  // window itself starts hidden.
  gtk_widget_show(GTK_WIDGET(view));
  g_signal_connect(window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<AppImpl*>(self)->window_event(WindowEvent{});
                     // FALSE lets GTK go on with its own handling of the change.
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* app = static_cast<AppImpl*>(self);
                     // From here on emit, receive and show find null and do nothing or refuse,
                     // which matters for tasks that are still queued.
                     app->window_.window_ = nullptr;
                     app->window_.view_ = nullptr;
                     detail::g_main_window = nullptr;
                     gtk_main_quit();
                   }),
                   this);
  if (config.visible) window_.show();
}

// Starts GTK, prepares the data folder, runs the setup hooks, builds the window and then blocks in
// the main loop until the window is destroyed. Returns 0 after the loop; a display that cannot be
// opened throws.
int AppImpl::run() {
  std::vector<char*> argv;
  // argv points into these strings, so they must outlive it. GTK may drop entries from the pointer
  // array, which leaves the strings and impl_->args untouched.
  std::vector<std::string> storage = impl_->args;
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(storage.size());
  char** argvp = argv.data();
  if (!gtk_init_check(&argc, &argvp)) throw std::runtime_error("cannot open the display");

  std::error_code ec;
  // Errors land in ec and are not acted on, so a folder that cannot be prepared does not stop the
  // start.
  std::filesystem::create_directories(local_data_, ec);
  // Replaces the mode with read, write and search for the owner alone, also on a folder that
  // existed before.
  std::filesystem::permissions(local_data_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                               ec);

  // Hooks run after GTK is initialised but before the window exists. Events emitted here are
  // posted to the main thread, but window() does not yet find the configured label.
  for (auto& hook : impl_->setups) hook(*this);
  build_window();
  std::string start = std::string(kAppOrigin) + "/" + context_.window.url;
  webkit_web_view_load_uri(window_.view_, start.c_str());
  gtk_main();
  return 0;
}

}  // namespace

Builder::Builder() : impl_(std::make_unique<Impl>()) {}
Builder::~Builder() = default;
// The moved-from builder is left with a null impl_, which run reports as an error.
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  impl_->plugins.push_back(std::move(plugin));
  return *this;
}
Builder& Builder::setup(std::function<void(App&)> hook) {
  impl_->setups.push_back(std::move(hook));
  return *this;
}
Builder& Builder::invoke_handler(std::function<bool(const Invoke&)> handler) {
  // There is one handler, so a later call replaces it, whereas plugins, setups and event hooks add
  // up.
  impl_->handler = std::move(handler);
  return *this;
}
Builder& Builder::on_page_load(std::function<void(Window&, const PageLoad&)> handler) {
  impl_->page_load.push_back(std::move(handler));
  return *this;
}
Builder& Builder::on_window_event(std::function<void(Window&, const WindowEvent&)> handler) {
  impl_->window_events.push_back(std::move(handler));
  return *this;
}
Builder& Builder::arguments(int argc, char** argv) {
  // Copies the strings, including the program name in argv[0], and replaces arguments given
  // earlier.
  impl_->args.assign(argv, argv + argc);
  return *this;
}
Builder& Builder::manage_any(std::type_index type, std::any object) {
  // One object per type: registering the same type again replaces the earlier object.
  impl_->managed[type] = std::move(object);
  return *this;
}

// Moving impl_ into the application uses the builder up, so a second run throws. Both checks come
// before anything is created.
int Builder::run(const Context& context) {
  if (!impl_) throw std::runtime_error("the shell runs once per builder");
  if (!context.assets) throw std::runtime_error("the context carries no asset table");
  // The application outlives the loop on purpose: task threads may still hold calls that
  // point at it when the process ends.
  auto* app = new AppImpl(std::move(impl_), context);
  return app->run();
}

}  // namespace shell
