#include "runtime/runtime.hpp"

#include <glib.h>

#include <thread>

namespace runtime {

void spawn(std::function<void()> task) { std::thread(std::move(task)).detach(); }

namespace {

gboolean run_posted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_main(std::function<void()> fn) {
  // Idle sources of one priority are dispatched in the order they were attached, which gives
  // FIFO delivery across threads. The priority is above GTK's redraw so replies are not starved.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), free_posted);
}

}  // namespace runtime
