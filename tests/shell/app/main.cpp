// A window with the shell and its test pages, without the application's commands. The page
// runs the scenario named on the command line and reports; the result is printed as one line
// "RESULT <json>" and the process ends.
#include <gtk/gtk.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "migrations.hpp"
#include "runtime/runtime.hpp"
#include "shell/context.hpp"
#include "shell/internal.hpp"
#include "shell/shell.hpp"

namespace {

struct Record {
  std::string scenario = "basics";
  int loads = 0;
  bool mapped_at_first_load = true;
  shell::Json window_events = shell::Json::array();
  shell::App* app = nullptr;
  std::string drag_source;
  std::vector<std::string> drop_files;
  std::atomic<bool> drag_finished{false};
  // What the window has reported of a drag so far, read by the thread that drives it.
  std::atomic<int> enters{0}, overs{0}, drops{0}, leaves{0};
};

// Runs one xdotool command line (an argument vector, no shell).
void xdotool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::vector<std::string> all = {"xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, nullptr,
               nullptr);
}

// Waits for `done`, calling `nudge` now and then meanwhile (a pointer move that makes the
// toolkit take the next step); false when the generous bound has passed first.
bool until(const std::function<bool()>& done, const std::function<void()>& nudge = [] {}) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::seconds(60);
  auto next_nudge = clock::now() + std::chrono::milliseconds(250);
  while (!done()) {
    if (clock::now() > deadline) return false;
    if (clock::now() > next_nudge) {
      nudge();
      next_nudge = clock::now() + std::chrono::milliseconds(250);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// What the drag source has said so far on its standard output.
struct SourceLines {
  int fd;
  std::string text;
  bool said(const std::string& line) {
    pollfd p{fd, POLLIN, 0};
    char buffer[256];
    while (poll(&p, 1, 0) > 0) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    return text.find(line + "\n") != std::string::npos;
  }
};

std::vector<std::string> move_to(int x, int y) { return {"mousemove", std::to_string(x), std::to_string(y)}; }

// Starts the drag source at the top-left corner, presses on it, moves over the window at
// (x, y) and either releases there or goes back to the source and releases there. Each step
// waits for the source or the window to have seen the one before.
void drive_drag(Record& record, int x, int y, bool drop) {
  std::vector<std::string> argv = {record.drag_source};
  argv.insert(argv.end(), record.drop_files.begin(), record.drop_files.end());
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  GPid pid = 0;
  gint out = -1;
  if (g_spawn_async_with_pipes(nullptr, args.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                               nullptr, &out, nullptr, nullptr)) {
    SourceLines source{out, {}};
    auto step = [](const char* what, bool ok) {
      if (!ok) std::cerr << "drag: gave up waiting for " << what << std::endl;
      return ok;
    };
    bool ok = step("the source to show", until([&] { return source.said("ready"); }));
    if (ok) {
      xdotool({"mousemove", "30", "30", "mousedown", "1"});
      int wiggle = 0;
      ok = step("the drag to begin", until([&] { return source.said("dragging"); },
                                           [&] { xdotool(move_to(40 + 10 * (++wiggle % 3), 40)); }));
    }
    if (ok) {
      xdotool(move_to(x - 40, y - 40));
      int wiggle = 0;
      auto over_window = [&] {
        int step = 10 * (++wiggle % 3);
        xdotool(move_to(x + step, y + step));
      };
      ok = step("the window to see the drag", until([&] { return record.enters > 0; }, over_window)) &&
           step("a move over the window", until([&] { return record.overs > 0; }, over_window));
    }
    if (ok && drop) {
      xdotool({"mouseup", "1"});
      step("the drop", until([&] { return record.drops > 0; }));
    } else if (ok) {
      int wiggle = 0;
      step("the window to see the drag leave",
           until([&] { return record.leaves > 0; }, [&] { xdotool(move_to(25 + 5 * (++wiggle % 2), 25)); }));
    }
    if (!drop || !ok) xdotool({"mouseup", "1"});
    step("the drag to end", until([&] { return source.said("ended"); }));
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(out);
  }
  record.drag_finished = true;
}

void finish(const shell::Json& result) {
  std::cout << "RESULT " << result.dump(-1, ' ', false, shell::Json::error_handler_t::replace) << std::endl;
  gtk_main_quit();
}

shell::Json window_state() {
  GtkWindow* w = shell::detail::main_gtk_window();
  if (!w) return nullptr;
  int width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  return {{"mapped", static_cast<bool>(gtk_widget_get_mapped(GTK_WIDGET(w)))},
          {"visible", static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w)))},
          {"width", width},
          {"height", height},
          {"title", gtk_window_get_title(w)},
          {"resizable", static_cast<bool>(gtk_window_get_resizable(w))}};
}

const char* kind_name(shell::WindowEvent::Kind kind) {
  switch (kind) {
    case shell::WindowEvent::Kind::DragEnter: return "enter";
    case shell::WindowEvent::Kind::DragOver: return "over";
    case shell::WindowEvent::Kind::DragDrop: return "drop";
    case shell::WindowEvent::Kind::DragLeave: return "leave";
    default: return "other";
  }
}

GtkFileChooserDialog* open_chooser() {
  GList* windows = gtk_window_list_toplevels();
  GtkFileChooserDialog* found = nullptr;
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)) &&
        !g_object_get_data(G_OBJECT(w->data), "driven"))
      found = GTK_FILE_CHOOSER_DIALOG(w->data);
  g_list_free(windows);
  return found;
}

shell::Json chooser_state(GtkFileChooserDialog* dialog) {
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  shell::Json filters = shell::Json::array();
  GSList* list = gtk_file_chooser_list_filters(chooser);
  for (GSList* f = list; f; f = f->next) filters.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
  g_slist_free(list);
  gchar* folder = gtk_file_chooser_get_current_folder(chooser);
  shell::Json state = {{"title", gtk_window_get_title(GTK_WINDOW(dialog))},
                       {"action", static_cast<int>(gtk_file_chooser_get_action(chooser))},
                       {"multiple", static_cast<bool>(gtk_file_chooser_get_select_multiple(chooser))},
                       {"overwrite", static_cast<bool>(gtk_file_chooser_get_do_overwrite_confirmation(chooser))},
                       {"modal", static_cast<bool>(gtk_window_get_modal(GTK_WINDOW(dialog)))},
                       {"filters", filters},
                       {"folder", folder ? folder : ""}};
  g_free(folder);
  return state;
}

// A dialog gets this long to load its folder or to take a key on a loaded machine.
constexpr gint64 kDialogPatienceUs = 60 * G_USEC_PER_SEC;

// Accepts a chooser once it holds the answer the driver asked for, first answering the driving
// call with the chooser's state at that moment. A chooser loads its folder asynchronously: a
// folder chooser with nothing selected yet answers its current folder, and a save chooser
// ignores an Accept before it knows its folder (the dialog would stay open with nobody to answer
// it). `ready` tells whether the answer is there and, when not, asks the chooser again.
struct PendingAccept {
  GtkFileChooserDialog* dialog;
  shell::Invoke call;
  std::function<bool(GtkFileChooser*)> ready;
  gint64 deadline = g_get_monotonic_time() + kDialogPatienceUs;
};

gboolean accept_when_ready(gpointer data) {
  auto* p = static_cast<PendingAccept*>(data);
  if (!p->ready(GTK_FILE_CHOOSER(p->dialog)) && g_get_monotonic_time() < p->deadline) return G_SOURCE_CONTINUE;
  p->call.resolve(chooser_state(p->dialog));
  gtk_dialog_response(GTK_DIALOG(p->dialog), GTK_RESPONSE_ACCEPT);
  delete p;
  return G_SOURCE_REMOVE;
}

// Ready once every wanted file is among the chosen ones; until then selects them again (several
// files: everything the filter lets through, once the folder shows).
bool files_chosen(GtkFileChooser* chooser, const std::vector<std::string>& files) {
  GSList* chosen = gtk_file_chooser_get_filenames(chooser);
  size_t found = 0;
  for (const auto& want : files) {
    for (GSList* it = chosen; it; it = it->next) {
      if (want == static_cast<const char*>(it->data)) {
        ++found;
        break;
      }
    }
  }
  g_slist_free_full(chosen, g_free);
  if (found == files.size()) return true;
  if (files.size() > 1) gtk_file_chooser_select_all(chooser);
  else gtk_file_chooser_select_filename(chooser, files[0].c_str());
  return false;
}

// Ready once the save chooser takes the name as a file in its folder; until then types it again.
bool file_named(GtkFileChooser* chooser, const std::string& name) {
  gchar* file = gtk_file_chooser_get_filename(chooser);
  const bool named = file && g_str_has_suffix(file, ("/" + name).c_str());
  g_free(file);
  if (!named) gtk_file_chooser_set_current_name(chooser, name.c_str());
  return named;
}

// Presses Escape over the dialog on the real keyboard until the dialog has gone: the first
// press may come before the dialog is mapped or can take keys. One press at a time.
struct EscapePresser {
  GtkWidget* dialog;
  gint64 deadline = g_get_monotonic_time() + kDialogPatienceUs;
  std::shared_ptr<std::atomic<bool>> pressing = std::make_shared<std::atomic<bool>>(false);
};

gboolean press_escape_until_closed(gpointer data) {
  auto* presser = static_cast<EscapePresser*>(data);
  GtkWidget* dialog = presser->dialog;
  if (!gtk_widget_get_visible(dialog) || g_get_monotonic_time() > presser->deadline) {
    g_object_unref(dialog);
    delete presser;
    return G_SOURCE_REMOVE;
  }
  GdkWindow* window = gtk_widget_get_window(dialog);
  if (window && gtk_widget_get_mapped(dialog) && !presser->pressing->exchange(true)) {
    int x = 0, y = 0;
    gdk_window_get_origin(window, &x, &y);
    std::string px = std::to_string(x + gtk_widget_get_allocated_width(dialog) / 2);
    std::string py = std::to_string(y + gtk_widget_get_allocated_height(dialog) / 2);
    // Without a window manager the keyboard follows the pointer.
    std::thread([px, py, pressing = presser->pressing] {
      xdotool({"mousemove", px, py, "key", "Escape"});
      *pressing = false;
    }).detach();
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  auto record = std::make_shared<Record>();
  bool altered = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--scenario" && i + 1 < argc) record->scenario = argv[++i];
    if (arg == "--altered-migration") altered = true;
    if (arg == "--drag-source" && i + 1 < argc) record->drag_source = argv[++i];
    if (arg == "--drop" && i + 1 < argc) record->drop_files.push_back(argv[++i]);
  }
  auto migrations = shell_test::app_migrations();
  if (altered) migrations[1].sql.insert(migrations[1].sql.find("key"), " ");

  shell::Builder builder;
  builder.arguments(argc, argv)
      .plugin(shell::os_plugin())
      .plugin(shell::opener_plugin())
      .plugin(shell::fs_plugin())
      .plugin(shell::sql_plugin({{"sqlite:glyphtide.db", migrations}}))
      .plugin(shell::dialog_plugin())
      .manage(record)
      .setup([record](shell::App& app) {
        record->app = &app;
        // Guard against a page that never reports (well past what a loaded machine needs).
        g_timeout_add_seconds(240, [](gpointer) -> gboolean {
          finish({{"error", "the page did not report"}});
          return G_SOURCE_REMOVE;
        }, nullptr);
      })
      .on_page_load([record](shell::Window& window, const shell::PageLoad&) {
        if (record->loads++ == 0) record->mapped_at_first_load = window.is_visible();
        window.show();
      })
      .invoke_handler([record](const shell::Invoke& call) {
        const std::string& cmd = call.command();
        shell::App& app = call.app();
        if (cmd == "scenario") {
          call.resolve(record->scenario);
        } else if (cmd == "window_state") {
          shell::Json state = window_state();
          state["mapped_at_first_load"] = record->mapped_at_first_load;
          state["loads"] = record->loads;
          call.resolve(state);
        } else if (cmd == "resize") {
          const auto& args = call.payload().json();
          gtk_window_resize(shell::detail::main_gtk_window(), args.at("width").get<int>(), args.at("height").get<int>());
          call.resolve(nullptr);
        } else if (cmd == "echo") {
          call.resolve(call.payload().json());
        } else if (cmd == "echo_raw") {
          unsigned long sum = 0;
          for (unsigned char b : call.payload().bytes()) sum += b;
          call.resolve({{"raw", call.payload().is_raw()}, {"size", call.payload().bytes().size()}, {"sum", sum}});
        } else if (cmd == "burst") {
          runtime::spawn([call] {
            int count = call.payload().json().at("count").get<int>();
            for (int i = 0; i < count; ++i) call.app().emit("burst", i);
            call.resolve("done");
          });
        } else if (cmd == "sleep") {
          runtime::spawn([call] {
            const auto& args = call.payload().json();
            std::this_thread::sleep_for(std::chrono::milliseconds(args.at("ms").get<int>()));
            call.resolve(args.at("tag"));
          });
        } else if (cmd == "emit") {
          const auto& args = call.payload().json();
          call.resolve(app.emit(args.at("event").get<std::string>(), args.value("payload", shell::Json())));
        } else if (cmd == "asset_info") {
          const shell::AssetTable& table = shell::embedded_assets();
          shell::Json sizes = shell::Json::object();
          for (const auto& entry : table.entries) sizes[std::string(entry.key)] = table.get(entry.key)->size();
          shell::Json hashes = shell::Json::array();
          for (auto h : table.script_hashes) hashes.push_back(std::string(h));
          call.resolve({{"sizes", sizes}, {"hashes", hashes}});
        } else if (cmd == "folders") {
          call.resolve({{"local_data", app.local_data_dir().string()},
                        {"resource", app.resource_dir().string()},
                        {"download", app.download_dir() ? shell::Json(app.download_dir()->string()) : shell::Json()}});
        } else if (cmd == "drag_start") {
          GtkWindow* window = shell::detail::main_gtk_window();
          int ox = 0, oy = 0, w = 0, h = 0;
          gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window)), &ox, &oy);
          gtk_window_get_size(window, &w, &h);
          GdkRectangle screen{};
          GdkDisplay* display = gdk_display_get_default();
          gdk_monitor_get_geometry(gdk_display_get_monitor_at_window(display, gtk_widget_get_window(GTK_WIDGET(window))),
                                   &screen);
          int x = std::clamp(ox + w / 2, 150, std::max(150, screen.width - 60));
          int y = std::clamp(oy + h / 2, 150, std::max(150, screen.height - 60));
          bool drop = call.payload().json().value("mode", "drop") == "drop";
          std::thread([record, x, y, drop] { drive_drag(*record, x, y, drop); }).detach();
          call.resolve(nullptr);
        } else if (cmd == "dialog_drive") {
          // Answers the open dialog: "select" picks files or a folder, "name" types a file name
          // for saving, "escape" presses Escape on the real keyboard.
          GtkFileChooserDialog* dialog = open_chooser();
          if (!dialog) {
            call.reject("no file dialog is open");
            return true;
          }
          // A dialog that was answered before may still be on its way out.
          g_object_set_data(G_OBJECT(dialog), "driven", GINT_TO_POINTER(1));
          const auto& args = call.payload().json();
          std::string how = args.value("how", "");
          if (how == "escape") {
            call.resolve(chooser_state(dialog));
            g_timeout_add(100, press_escape_until_closed, new EscapePresser{GTK_WIDGET(g_object_ref(dialog))});
          } else if (how == "name") {
            const std::string name = args.at("name").get<std::string>();
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name.c_str());
            g_timeout_add(100, accept_when_ready,
                          new PendingAccept{dialog, call, [name](GtkFileChooser* c) { return file_named(c, name); }});
          } else {
            const auto files = args.at("files").get<std::vector<std::string>>();
            gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), files[0].c_str());
            g_timeout_add(100, accept_when_ready,
                          new PendingAccept{dialog, call, [files](GtkFileChooser* c) { return files_chosen(c, files); }});
          }
        } else if (cmd == "make_files") {
          // Files for the dialog scenario, in the cache folder the test gives the app.
          std::string dir = std::string(g_get_user_cache_dir()) + "/dialog-files";
          std::error_code ec;
          std::filesystem::remove_all(dir, ec);  // a saved file of an earlier run would ask to overwrite
          g_mkdir_with_parents(dir.c_str(), 0700);
          shell::Json made = shell::Json::array();
          for (const auto& name : call.payload().json().at("names")) {
            std::string path = dir + "/" + name.get<std::string>();
            if (FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
            made.push_back(path);
          }
          call.resolve({{"dir", dir}, {"files", made}});
        } else if (cmd == "log") {
          std::cerr << "page: " << call.payload().json().value("text", "") << std::endl;
          call.resolve(nullptr);
        } else if (cmd == "drag_finished") {
          call.resolve(record->drag_finished.load());
        } else if (cmd == "window_events") {
          call.resolve(record->window_events);
        } else if (cmd == "report") {
          shell::Json result = call.payload().json();
          call.resolve(nullptr);
          runtime::post_main([result] { finish(result); });
        } else {
          return false;
        }
        return true;
      });

  // Drag-and-drop notifications become the page's events, as the application does it.
  builder.on_window_event([record](shell::Window&, const shell::WindowEvent& event) {
    if (event.kind == shell::WindowEvent::Kind::Other) return;
    shell::Json paths = shell::Json::array();
    for (const auto& p : event.paths) paths.push_back(p.string());
    record->window_events.push_back({{"kind", kind_name(event.kind)}, {"paths", paths}});
    switch (event.kind) {
      case shell::WindowEvent::Kind::DragEnter: ++record->enters; break;
      case shell::WindowEvent::Kind::DragOver: ++record->overs; break;
      case shell::WindowEvent::Kind::DragDrop: ++record->drops; break;
      default: ++record->leaves; break;
    }
    shell::App& app = *record->app;
    switch (event.kind) {
      case shell::WindowEvent::Kind::DragEnter: app.emit("file-drop-hover", paths); break;
      case shell::WindowEvent::Kind::DragOver: app.emit("file-drop-hover", shell::Json::array()); break;
      case shell::WindowEvent::Kind::DragDrop: app.emit("file-drop", paths); break;
      default: app.emit("file-drop-cancelled", nullptr); break;
    }
  });

  shell::Context context;
  context.assets = &shell::embedded_assets();
  try {
    return builder.run(context);
  } catch (const std::exception& e) {
    std::cout << "RESULT " << shell::Json({{"error", e.what()}}).dump() << std::endl;
    return 1;
  }
}
