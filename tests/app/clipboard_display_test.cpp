// The desktop clipboard through GTK, with a screenshot tool that leaves a picture on it.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "app/clipboard.hpp"
#include "app/png.hpp"
#include "runtime/runtime.hpp"
#include "support.hpp"
#include "util/text.hpp"

namespace {

using namespace test_app;

// Processor time the calling thread has used.
std::chrono::nanoseconds thread_cpu_time() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr))
        << "GTK cannot open a display: run the test under tests/with_display.py, as CTest does "
           "(scripts/setup installs Xvfb)";
  }
  void TearDown() override {
    const std::string pid = read_file(bin_.path() / "setter.pid");
    if (!pid.empty()) ::kill(std::stoi(pid), SIGTERM);
  }
  // Runs `fn` on a task thread while this (main) thread serves the GLib main loop.
  template <class Fn>
  auto on_task(Fn fn) {
    std::optional<decltype(fn())> result;
    std::atomic<bool> done{false};
    std::thread task([&] {
      result = fn();
      done = true;
      g_main_context_wakeup(nullptr);
    });
    while (!done) g_main_context_iteration(nullptr, TRUE);
    task.join();
    return std::move(*result);
  }
  TempDir bin_, tmp_;
};

TEST_F(Clipboard, EmptyClipboardThenACapturedPicture) {
  auto empty = on_task(app::read_clipboard_from_task);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(),
            "The clipboard contents were not available in the requested format or the clipboard is empty.");

  // An opaque picture survives the clipboard's round trip unchanged.
  app::ClipboardImage picture{5, 3, std::vector<unsigned char>(5 * 3 * 4)};
  for (size_t i = 0; i < picture.rgba.size(); ++i) picture.rgba[i] = (i % 4 == 3) ? 255 : static_cast<unsigned char>(i * 13);
  const std::string png = *app::clipboard_png(picture);
  write_file(bin_.path() / "shot.png", png);
  write_script(bin_.path() / "gnome-screenshot", "exit 1");
  write_script(bin_.path() / "spectacle",
               "/usr/bin/python3 '" + std::string(GLYPHTIDE_SOURCE_DIR) + "/tests/app/set_clipboard_image.py' '" +
                   (bin_.path() / "shot.png").string() + "' 60 >/dev/null 2>&1 &\necho $! > '" +
                   (bin_.path() / "setter.pid").string() + "'");
  ScopedEnv path("PATH", (bin_.path().string() + ":/usr/bin:/bin").c_str());
  ScopedEnv tmp("TMPDIR", tmp_.path().c_str());

  auto captured = on_task([] { return app::capture_from_screen_image(app::default_services(), std::nullopt); });
  ASSERT_TRUE(captured.has_value()) << captured.error();
  EXPECT_EQ(captured->base64, "data:image/png;base64," + util::base64_encode(png));
  EXPECT_EQ(read_file(captured->path), png);
  struct stat st;
  ASSERT_EQ(::stat(captured->path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  FakeApp fake;
  auto saved = on_task([&] {
    return app::download_clipboard_image(app::default_services(), fake, (tmp_.path() / "out").string());
  });
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(read_file(*saved), png);
}

// A screen-sized picture on the clipboard: the window's main loop must not stall while it is read.
// Its longest stall is held against the time this machine takes to decode the same picture, in
// the same run: decoding on the main loop would stall it at least that long. Both are processor
// time of the thread (the main loop's between two of its turns), so that a loaded machine taking
// the processor away from the test does not count as work done on the main loop.
TEST_F(Clipboard, LargePictureIsDecodedOffTheMainLoop) {
  const uint32_t width = 3840, height = 2160;
  app::ClipboardImage picture{width, height, std::vector<unsigned char>(size_t{width} * height * 4)};
  uint32_t state = 12345;
  for (size_t i = 0; i < picture.rgba.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    picture.rgba[i] = (i % 4 == 3) ? 255 : static_cast<unsigned char>((state >> 24) & 0xF0);
  }
  const std::string png = *app::clipboard_png(picture);
  write_file(bin_.path() / "big.png", png);
  const auto decode_started = thread_cpu_time();
  {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    g_object_unref(loader);
  }
  const auto decode_time = thread_cpu_time() - decode_started;

  ASSERT_EQ(std::system(("/usr/bin/python3 '" + std::string(GLYPHTIDE_SOURCE_DIR) +
                         "/tests/app/set_clipboard_image.py' '" + (bin_.path() / "big.png").string() +
                         "' 120 >/dev/null 2>&1 & echo $! > '" + (bin_.path() / "setter.pid").string() + "'")
                            .c_str()),
            0);
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  while (!gtk_clipboard_wait_is_image_available(clipboard)) g_main_context_iteration(nullptr, FALSE);

  // A heartbeat on the main loop records the longest work between two of its turns.
  using Duration = std::chrono::nanoseconds;
  struct Heartbeat {
    Duration last = thread_cpu_time();
    Duration longest{};
  } heartbeat;
  const guint beat = g_timeout_add(
      1,
      [](gpointer p) -> gboolean {
        auto* h = static_cast<Heartbeat*>(p);
        const auto now = thread_cpu_time();
        h->longest = std::max(h->longest, now - h->last);
        h->last = now;
        return G_SOURCE_CONTINUE;
      },
      &heartbeat);
  auto read = on_task(app::read_clipboard_from_task);
  g_source_remove(beat);
  const Duration longest = heartbeat.longest;
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->width, width);
  EXPECT_EQ(read->height, height);
  EXPECT_TRUE(read->rgba == picture.rgba);
  const auto ms = [](Duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  EXPECT_LT(ms(longest), ms(decode_time) / 2) << "the main loop worked for " << ms(longest)
                                              << " ms; decoding the picture takes " << ms(decode_time) << " ms";
}

TEST_F(Clipboard, MainLoopServesWhileACaptureWaits) {
  write_script(bin_.path() / "flameshot", "exit 0");
  ScopedEnv path("PATH", bin_.path().c_str());
  ScopedEnv tmp("TMPDIR", tmp_.path().c_str());
  app::Services services = app::default_services();
  services.capture_limit_seconds = 1;
  std::atomic<bool> capturing{true};
  int served_during_capture = 0;
  // Work posted to the main loop keeps running while the task polls the (empty) clipboard.
  std::function<void()> tick = [&] {
    if (!capturing) return;
    ++served_during_capture;
    runtime::post_main(tick);
  };
  runtime::post_main(tick);
  auto captured = on_task([&] {
    auto r = app::capture_from_screen_image(services, std::nullopt);
    capturing = false;
    return r;
  });
  EXPECT_EQ(captured.error(), "No image captured");
  EXPECT_GT(served_during_capture, 10);
}

}  // namespace
