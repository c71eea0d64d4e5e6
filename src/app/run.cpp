/*
 * Assembles the shell, runs its event loop on the calling thread and ends the process without
 * returning. Plug-ins, the OCR manager and the handlers are registered on the builder first; then
 * the context is built on a helper thread and handed to the loop. The setup hook publishes the
 * application handle through an atomic, which the window-event hook reads. Both the normal and the
 * fatal end use _exit, so buffered output must be flushed by hand beforehand.
 */
#include "app/run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include "app/commands.hpp"
#include "app/handlers.hpp"
#include "app/migrations.hpp"
#include "ocr/manager.hpp"
#include "shell/context.hpp"
#include "shell/shell.hpp"
#include "util/log.hpp"
#include "util/process.hpp"

namespace app {

namespace {

// 8388608 bytes; the error text in make_context spells out the same size and must change with it.
constexpr size_t kContextStack = 8 * 1024 * 1024;

// _exit runs no destructors or exit handlers and flushes no streams, hence the explicit flush of
// stdout.
[[noreturn]] void fatal(const std::string& message) {
  util::log_line("glyphtide: " + message, util::LogStream::err);
  std::fflush(stdout);
  ::_exit(101);
}

// Lives on the stack of make_context and is filled by the helper thread; it may be read only after
// the join.
struct ContextJob {
  std::optional<shell::Context> context;
  bool failed = false;
};

void* build_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    shell::Context context;
    context.assets = &shell::embedded_assets();
    job->context = std::move(context);
  } catch (...) {
    // An exception leaving a thread's start function would terminate the process, so it is reduced
    // to a flag for the joining thread.
    job->failed = true;
  }
  return nullptr;
}

// The context is built on a thread of its own with a large stack, joined before the loop runs.
shell::Context make_context() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  ContextJob job;
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, build_context, &job);
  pthread_attr_destroy(&attr);
  // pthread_create returns its error number instead of setting errno, so the text is made from rc.
  if (rc != 0) fatal("unable to create thread with 8MiB stack: " + util::os_error_text(rc));
  pthread_join(thread, nullptr);
  if (job.failed || !job.context) fatal("the creation of the generated application context panicked");
  return std::move(*job.context);
}

// The application handle, known once the shell has started; the window-event hook needs it to
// emit the drag-and-drop events.
std::atomic<shell::App*> g_app{nullptr};

}  // namespace

void run(int argc, char** argv) {
  shell::Builder builder;
  builder.arguments(argc, argv);
  builder.plugin(shell::os_plugin())
      .plugin(shell::opener_plugin())
      .plugin(shell::fs_plugin())
      .plugin(shell::sql_plugin({{kDatabaseUrl, migrations()}}))
      .plugin(shell::dialog_plugin());

  std::shared_ptr<ocr::OcrManager> manager;
  try {
    manager = std::make_shared<ocr::OcrManager>();
  } catch (const std::system_error& e) {
    // Creating a std::thread reports failure as std::system_error, which ends start-up with status
    // 101.
    fatal(std::string("failed to spawn thread: ") + e.what());
  }
  builder.manage(manager);

  builder.setup([](shell::App& app) { g_app.store(&app); });
  builder.invoke_handler([](const shell::Invoke& call) { return dispatch_command(call); });
  builder.on_page_load(handle_page_load);
  builder.on_window_event([](shell::Window&, const shell::WindowEvent& event) {
    // The handle is null until setup has run; window events before that are dropped.
    if (shell::App* app = g_app.load()) handle_window_event(*app, event);
  });

  const shell::Context context = make_context();
  try {
    (void)builder.run(context);
  } catch (const std::exception& e) {
    fatal(std::string("error while running glyphtide application: ") + e.what());
  }
  // Worker threads may still run: end without static destructors.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(0);
}

}  // namespace app
