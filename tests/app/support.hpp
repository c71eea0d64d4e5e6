// Fakes of the shell and small file helpers for the command tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../util/test_support.hpp"
#include "app/commands.hpp"
#include "shell/shell.hpp"

namespace test_app {

namespace fs = std::filesystem;

class FakeWindow : public shell::Window {
 public:
  const std::string& label() const override { return label_; }
  void show() override { ++shown; }
  bool is_visible() const override { return shown > 0; }
  int shown = 0;

 private:
  std::string label_ = "main";
};

class FakeApp : public shell::App {
 public:
  bool emit(const std::string& event, const shell::Json& payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(event, payload);
    return true;
  }
  shell::Window* window(const std::string&) override { return &main; }
  fs::path resource_dir() const override { return resources; }
  std::optional<fs::path> download_dir() const override { return downloads; }
  fs::path local_data_dir() const override { return "/nonexistent/local"; }

  std::mutex mutex;
  std::vector<std::pair<std::string, shell::Json>> events;
  FakeWindow main;
  fs::path resources;
  std::optional<fs::path> downloads;

 protected:
  const std::any& managed(std::type_index) const override { return nothing_; }

 private:
  std::any nothing_;
};

struct Answer {
  bool handled = false;
  bool ok = false;
  shell::Json value;  // the result, or the error string
  int answers = 0;
  std::string error() const { return ok ? "<ok>" : value.get<std::string>(); }
};

// Dispatches one call and waits for its single answer.
inline Answer call(const std::string& name, shell::Payload payload, const app::Services& services,
                   shell::App& app) {
  auto answers = std::make_shared<std::atomic<int>>(0);
  auto promise = std::make_shared<std::promise<std::pair<bool, shell::Json>>>();
  auto future = promise->get_future();
  Answer a;
  {
    shell::Invoke invoke(name, std::move(payload), &app, [answers, promise](bool ok, const shell::Json& v) {
      if (answers->fetch_add(1) == 0) promise->set_value({ok, v});
    });
    a.handled = app::dispatch_command(invoke, services);
  }
  if (!a.handled) return a;
  auto [ok, value] = future.get();
  a.ok = ok;
  a.value = value;
  a.answers = answers->load();
  return a;
}

inline Answer call(const std::string& name, const std::string& json, const app::Services& services,
                   shell::App& app) {
  return call(name, shell::Payload::from_json_text(json), services, app);
}

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// An executable /bin/sh script.
inline void write_script(const fs::path& p, const std::string& body) { write_file(p, "#!/bin/sh\n" + body + "\n", 0755); }

// A fake program that writes its arguments, one per line, to `log` and exits with `status`. The
// lines go to a file beside `log` that is renamed to `log` once complete (a rename is atomic), so
// whoever sees `log` sees all of it: one printf per argument would otherwise let a test that
// waits for the file read it while the later lines are still to come.
inline void write_recorder(const fs::path& p, const fs::path& log, int status = 0) {
  const std::string part = log.string() + ".part";
  write_script(p, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + part + "'\n/bin/mv -f '" + part + "' '" +
                      log.string() + "'\nexit " + std::to_string(status));
}

// Waits (bounded) for a file that a program started in the background publishes whole (see
// write_recorder).
inline bool wait_for_file(const fs::path& p) {
  for (int i = 0; i < 500; ++i) {
    if (fs::exists(p)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Sets an environment variable for the scope of one test.
using testing_support::ScopedEnv;

// Services whose outside calls are fakes; the OCR fake echoes what it was given.
inline app::Services fake_services() {
  app::Services s;
  s.ocr_image = [](shell::App&, const std::string& path, const std::string& engine,
                   const std::optional<std::string>& tesseract, const std::optional<saas::SaasOcrParams>& saas) {
    std::string out = path + "|" + engine + "|" + tesseract.value_or("-");
    if (saas) {
      out += "|" + saas->base_url + "|" + saas->provider_id + "|" +
             (saas->timeout_ms ? std::to_string(*saas->timeout_ms) : std::string("-"));
    }
    return std::expected<std::string, std::string>(out);
  };
  s.initialize_ocr = [](shell::App&) { return std::expected<void, std::string>(); };
  s.find_tesseract = [] { return std::expected<std::string, std::string>(std::unexpected("tesseract not found")); };
  s.find_pandoc = [] { return std::expected<std::string, std::string>(std::unexpected("pandoc not found")); };
  s.tesseract_diagnostics = [](const std::optional<std::string>&) {
    return std::expected<nlohmann::ordered_json, std::string>(std::unexpected("no tesseract"));
  };
  s.read_clipboard = [] {
    return std::expected<app::ClipboardImage, std::string>(std::unexpected(
        "The clipboard contents were not available in the requested format or the clipboard is empty."));
  };
  return s;
}

}  // namespace test_app
