// The running application of the shell: its window, web view, page bridge, drag and drop and
// plug-ins. Private to the shell; each part's members are defined in the file named for it
// (window.cpp, web_view.cpp, ipc.cpp, drag_drop.cpp, builtin_plugins.cpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "runtime/runtime.hpp"
#include "shell/bridge.hpp"
#include "shell/builtin_plugins.hpp"
#include "shell/context.hpp"
#include "shell/paths.hpp"
#include "shell/shell.hpp"
#include "util/finder.hpp"

namespace shell {

// What is gathered before the application exists. AppImpl takes it over whole and owns it from
// then on, so plug-ins and managed values live as long as the application.
struct Builder::Impl {
  std::vector<std::unique_ptr<Plugin>> plugins;
  // One value for each type, since the type is the key; AppImpl::managed looks it up and throws
  // for a type that was never stored.
  std::map<std::type_index, std::any> managed;
  std::vector<std::function<void(App&)>> setups;
  std::function<bool(const Invoke&)> handler;
  std::vector<std::function<void(Window&, const PageLoad&)>> page_load;
  std::vector<std::function<void(Window&, const WindowEvent&)>> window_events;
  std::vector<std::string> args;
};

namespace detail {

// The one window of the application. Both pointers start out null, so the methods that use window_
// have to work without it: show() then does nothing and is_visible() is false.
class MainWindow : public Window {
 public:
  const std::string& label() const override { return label_; }
  void show() override {
    if (!window_) return;
    gtk_widget_show(window_);
    // Showing alone would leave a window that is already open behind others; presenting asks for
    // it to be brought to the front.
    gtk_window_present(GTK_WINDOW(window_));
  }
  bool is_visible() const override { return window_ && gtk_widget_get_visible(window_); }

  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

struct DragState {
  bool entered = false;        // an enter was seen and not yet left or dropped
  bool enter_pending = false;  // waiting for the entering drag's paths
  bool dropping = false;       // waiting for the dropped paths
  // 0 means that no timer is set, as GLib's source ids are greater than zero.
  guint leave_timer = 0;
};

// Joins the gathered parts with the window and the page. Posted tasks and the static callbacks
// hold a bare pointer to this object, so it must neither move nor go away while any of them can
// still run.
class AppImpl : public App {
 public:
  AppImpl(std::unique_ptr<Builder::Impl> impl, const Context& context)
      : impl_(std::move(impl)), context_(context), local_data_(local_data_folder(context.identifier)) {
    auto events = std::make_unique<EventPlugin>();
    // The pointer is taken before ownership moves into the list. It stays valid when the vector
    // grows, because only the unique_ptr moves and not the plug-in.
    events_ = events.get();
    impl_->plugins.push_back(std::move(events));
    // Both built-in plug-ins go in after those of the builder, so plugin() finds a builder's
    // plug-in first if the names are equal.
    impl_->plugins.push_back(std::make_unique<PathPlugin>(context.identifier));
    for (const auto& arg : impl_->args)
      if (arg == "--automation") automation_ = true;
  }

  // The script is built on the calling thread, and the view is touched only in the posted task.
  // True means the name was valid and the event was queued, not that a page received it; without a
  // view the task drops it silently.
  bool emit(const std::string& event, const Json& payload) override {
    if (!valid_event_name(event)) return false;
    std::string script = dispatch_script(event, payload);
    runtime::post_main([this, script = std::move(script)] {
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
  // The reference points into the map and stays valid until that entry is removed, even if others
  // are added.
  const std::any& managed(std::type_index type) const override {
    auto it = impl_->managed.find(type);
    if (it == impl_->managed.end()) throw std::logic_error("no managed state of this type");
    return it->second;
  }

 private:
  void build_window();
  WebKitWebView* build_web_view();         // web_view.cpp
  void connect_drag_and_drop(WebKitWebView* view);  // drag_drop.cpp
  void receive(JSCValue* message, WebKitScriptMessageReply* reply);
  void dispatch(const Invoke& call);
  void page_loaded(PageLoad::Kind kind);
  void window_event(WindowEvent event);
  bool decide_navigation(WebKitNavigationAction* action);
  void schedule_leave();
  void cancel_leave();

  // GTK and WebKit take plain C function pointers, so the callbacks are static and reach their
  // object through the last argument, `self`.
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

  // Searches in order of registration and returns the first match, or null. The list keeps
  // ownership, so callers must not delete the result.
  Plugin* plugin(const std::string& name) {
    for (auto& p : impl_->plugins)
      if (p->name() == name) return p.get();
    return nullptr;
  }

  // Declared before the other members and so destroyed after them: the plug-ins outlive window_
  // and drag_.
  std::unique_ptr<Builder::Impl> impl_;
  Context context_;
  std::filesystem::path local_data_;
  // Points into impl_->plugins and owns nothing; removing that entry would leave it dangling.
  EventPlugin* events_ = nullptr;
  MainWindow window_;
  DragState drag_;
  bool automation_ = false;
};

}  // namespace detail

}  // namespace shell
