// The small plug-ins: operating-system information, the opener and the file system.
#include <gio/gio.h>

#include "shell/permissions.hpp"
#include "shell/shell.hpp"

namespace shell {

namespace {

// The page reads the operating-system values from window.__GLYPHTIDE_IPC__.os; the plug-in
// answers no command.
class OsPlugin : public Plugin {
 public:
  std::string name() const override { return "os"; }
  void handle(const std::string& command, const Invoke& call) override {
    call.reject("Command plugin:os|" + command + " not found");
  }
};

class OpenerPlugin : public Plugin {
 public:
  std::string name() const override { return "opener"; }
  void handle(const std::string& command, const Invoke& call) override {
    if (command != "open_url") return call.reject("Command plugin:opener|" + command + " not found");
    const Json& args = call.payload().json();
    if (!args.contains("url") || !args["url"].is_string()) return call.reject("open_url needs a url");
    std::string url = args["url"].get<std::string>();
    if (!opener_allows(url)) return call.reject("Not allowed to open url " + url);
    // The desktop's default handler for the address; no shell and no command line.
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      std::string message = std::string("Failed to open url: ") + error->message;
      g_error_free(error);
      return call.reject(message);
    }
    call.resolve(nullptr);
  }
};

// The page holds no file-system scope: every path is outside it.
class FsPlugin : public Plugin {
 public:
  std::string name() const override { return "fs"; }
  void handle(const std::string& command, const Invoke& call) override {
    call.reject("forbidden path: plugin:fs|" + command + " reaches no path");
  }
};

}  // namespace

std::unique_ptr<Plugin> os_plugin() { return std::make_unique<OsPlugin>(); }
std::unique_ptr<Plugin> opener_plugin() { return std::make_unique<OpenerPlugin>(); }
std::unique_ptr<Plugin> fs_plugin() { return std::make_unique<FsPlugin>(); }

}  // namespace shell
