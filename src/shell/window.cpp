// The shell's one window: the builder, the toolkit's start, the window around the web view,
// and the page-load and window-event hooks.
#include <cstdio>
#include <stdexcept>

#include "shell/app_impl.hpp"
#include "shell/internal.hpp"
#include "shell/paths.hpp"
#include "shell/permissions.hpp"
#include "util/log.hpp"

namespace shell {

namespace detail {
namespace {
// Set by build_window and cleared when the window is destroyed, so main_gtk_window gives null
// before and after the window's life.
GtkWindow* g_main_window = nullptr;
}
GtkWindow* main_gtk_window() { return g_main_window; }

// Called by on_load_changed for both stages of a load. The hooks run in the order in which they
// were added.
void AppImpl::page_loaded(PageLoad::Kind kind) {
  // Cleared before the hooks run, so what a hook adds to it on Started is kept for the new page.
  if (kind == PageLoad::Kind::Started) events_->clear();
  // WebKit gives null while the view has no address; the hooks then see an empty string.
  const char* uri = webkit_web_view_get_uri(window_.view_);
  PageLoad load{kind, uri ? uri : ""};
  for (auto& hook : impl_->page_load) {
    // The caller is a C signal emission, which an exception must not cross. Catching inside the
    // loop also lets the remaining hooks run after one has failed.
    try {
      hook(window_, load);
    } catch (const std::exception& e) {
      util::log_line(std::string("glyphtide: page-load handler failed: ") + e.what(), util::LogStream::err);
    }
  }
}

void AppImpl::window_event(WindowEvent event) {
  for (auto& hook : impl_->window_events) {
    try {
      hook(window_, event);
    } catch (const std::exception& e) {
      util::log_line(std::string("glyphtide: window-event handler failed: ") + e.what(), util::LogStream::err);
    }
  }
}

// Creates the view first, then the window around it, and stores both in window_ before any handler
// here can fire. The load is not started here; run does that afterwards.
void AppImpl::build_window() {
  const WindowConfig& config = context_.window;
  window_.label_ = config.label;
  WebKitWebView* view = build_web_view();
  window_.view_ = view;
  if (config.drag_drop) connect_drag_and_drop(view);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window_.window_ = window;
  detail::g_main_window = GTK_WINDOW(window);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  // Only the minimum size in `hints` counts, because the flag names no other field.
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  if (config.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  // The icon must be 32 by 32 pixels of RGBA, 4096 bytes, with 128 bytes to a row. With any other
  // size the window gets no icon from here, which keeps the pixbuf from reading past the data.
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
  // A provider added to one widget's style context styles that widget alone, not its children.
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // A driver ending its session closes the browsing context; the program ends with it.
  if (automation_) g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  gtk_widget_show(GTK_WIDGET(view));
  // Fires when the window moves or changes size. FALSE lets GTK carry on with its own handling of
  // the event.
  g_signal_connect(window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<AppImpl*>(self)->window_event(WindowEvent{});
                     return FALSE;
                   }),
                   this);
  // The pointers are cleared before the loop is told to quit, so code that still runs afterwards
  // finds null instead of destroyed widgets. Quitting makes gtk_main return in run.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* app = static_cast<AppImpl*>(self);
                     app->window_.window_ = nullptr;
                     app->window_.view_ = nullptr;
                     detail::g_main_window = nullptr;
                     gtk_main_quit();
                   }),
                   this);
  if (config.visible) window_.show();
}

// Starts the toolkit, prepares the data folder, runs the setup hooks, builds the window, starts
// the first load and blocks in the loop until the window is destroyed. GTK must be initialised
// before any widget exists, so that step comes first.
int AppImpl::run() {
  std::vector<char*> argv;
  // GTK may remove the options it recognises and rearrange the pointers, so it works on copies and
  // impl_->args stays whole. The count comes from `storage` and so leaves out the closing null.
  std::vector<std::string> storage = impl_->args;
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(storage.size());
  char** argvp = argv.data();
  if (!gtk_init_check(&argc, &argvp)) throw std::runtime_error("cannot open the display");

  std::error_code ec;
  // The error_code forms do not throw, so a folder that cannot be made or restricted does not stop
  // the start. The mode set is 0700: access for the owner only.
  std::filesystem::create_directories(local_data_, ec);
  std::filesystem::permissions(local_data_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                               ec);

  // Setup hooks run before the window and the view are built. An exception from one is not caught
  // here and ends run.
  for (auto& hook : impl_->setups) hook(*this);
  build_window();
  // The slash is added here, so the configured url is written without one: "index.html" gives the
  // origin followed by "/index.html".
  std::string start = std::string(kAppOrigin) + "/" + context_.window.url;
  webkit_web_view_load_uri(window_.view_, start.c_str());
  gtk_main();
  return 0;
}

}  // namespace detail

Builder::Builder() : impl_(std::make_unique<Impl>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  impl_->plugins.push_back(std::move(plugin));
  return *this;
}
Builder& Builder::setup(std::function<void(App&)> hook) {
  impl_->setups.push_back(std::move(hook));
  return *this;
}
// Holds a single handler: a second call replaces the first, whereas setup, page-load and
// window-event hooks add up.
Builder& Builder::invoke_handler(std::function<bool(const Invoke&)> handler) {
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
// Copies the strings, the program name included, and drops those of an earlier call.
Builder& Builder::arguments(int argc, char** argv) {
  impl_->args.assign(argv, argv + argc);
  return *this;
}
// Keeps one object per type; a later object of the same type takes the place of the earlier one.
Builder& Builder::manage_any(std::type_index type, std::any object) {
  impl_->managed[type] = std::move(object);
  return *this;
}

// Moving impl_ into the application leaves it null, which is how a second call is noticed. The
// asset check comes before the move, so a builder refused for that reason can be run again with
// another context.
int Builder::run(const Context& context) {
  if (!impl_) throw std::runtime_error("the shell runs once per builder");
  if (!context.assets) throw std::runtime_error("the context carries no asset table");
  // The application outlives the loop on purpose: task threads may still hold calls that
  // point at it when the process ends.
  auto* app = new detail::AppImpl(std::move(impl_), context);
  return app->run();
}

}  // namespace shell
