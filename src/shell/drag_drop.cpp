// Drag and drop of files onto the window, reported as window events.
#include <filesystem>
#include <vector>

#include "shell/app_impl.hpp"

namespace shell::detail {

namespace {

constexpr guint kLeaveDelayMs = 120;

// Drag and drop of files from outside. The toolkit signals a leave before every drop, so the
// leave is held back briefly and dropped when a drop follows. Drags that start inside the page,
// and drags that carry no file list (text from another program), stay with the web view.
GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

bool from_outside(GtkWidget* widget, GdkDragContext* drag) {
  if (gtk_drag_get_source_widget(drag) == widget) return false;
  for (GList* t = gdk_drag_context_list_targets(drag); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list()) return true;
  return false;
}

std::vector<std::filesystem::path> dropped_paths(GtkSelectionData* data) {
  std::vector<std::filesystem::path> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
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

}  // namespace

void AppImpl::cancel_leave() {
  if (drag_.leave_timer) g_source_remove(drag_.leave_timer);
  drag_.leave_timer = 0;
}

void AppImpl::schedule_leave() {
  cancel_leave();
  drag_.leave_timer = g_timeout_add(
      kLeaveDelayMs,
      [](gpointer self) -> gboolean {
        auto* app = static_cast<AppImpl*>(self);
        app->drag_ = DragState{};
        app->window_event(WindowEvent{WindowEvent::Kind::DragLeave, {}});
        return G_SOURCE_REMOVE;
      },
      this);
}

gboolean AppImpl::on_drag_motion(GtkWidget* widget, GdkDragContext* drag, gint, gint, guint time, gpointer self) {
  auto* app = static_cast<AppImpl*>(self);
  if (!from_outside(widget, drag)) return FALSE;
  app->cancel_leave();
  if (!app->drag_.entered) {
    app->drag_.entered = true;
    app->drag_.enter_pending = true;
    gtk_drag_get_data(widget, drag, uri_list(), time);
  } else if (!app->drag_.enter_pending) {
    app->window_event(WindowEvent{WindowEvent::Kind::DragOver, {}});
  }
  gdk_drag_status(drag, GDK_ACTION_COPY, time);
  return TRUE;
}

void AppImpl::on_drag_leave(GtkWidget* widget, GdkDragContext* drag, guint, gpointer self) {
  auto* app = static_cast<AppImpl*>(self);
  if (!from_outside(widget, drag)) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  if (app->drag_.entered) app->schedule_leave();
}

gboolean AppImpl::on_drag_drop(GtkWidget* widget, GdkDragContext* drag, gint, gint, guint time, gpointer self) {
  auto* app = static_cast<AppImpl*>(self);
  if (!from_outside(widget, drag)) return FALSE;
  app->cancel_leave();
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
  if (app->drag_.dropping) {
    gtk_drag_finish(drag, TRUE, FALSE, time);
    app->drag_ = DragState{};
    app->window_event(WindowEvent{WindowEvent::Kind::DragDrop, dropped_paths(data)});
  } else if (app->drag_.enter_pending) {
    app->drag_.enter_pending = false;
    app->window_event(WindowEvent{WindowEvent::Kind::DragEnter, dropped_paths(data)});
  }
}

void AppImpl::connect_drag_and_drop(WebKitWebView* view) {
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), this);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), this);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), this);
}

}  // namespace shell::detail
