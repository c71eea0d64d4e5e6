/*
 * Checks the PNG encoder, the capture of a screenshot through external tools and the clipboard,
 * and the saving of a clipboard picture to a folder. The tools are small scripts in a temporary
 * directory that PATH points to, and the clipboard is a callback in the services, so each test
 * scripts what a tool does and what the clipboard then shows. Results are compared with what
 * clipboard_png makes of the same pixels.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>

#include "app/png.hpp"
#include "support.hpp"
#include "util/text.hpp"

namespace {

using namespace test_app;

// Bytes climb by 7 from the seed and wrap at 256, so a picture is the same on each call and
// pictures with different seeds differ from the first byte.
app::ClipboardImage picture(uint32_t w, uint32_t h, unsigned char seed) {
  app::ClipboardImage image{w, h, std::vector<unsigned char>(size_t{w} * h * 4)};
  for (size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = static_cast<unsigned char>(seed + i * 7);
  return image;
}

std::expected<app::ClipboardImage, std::string> empty_clipboard() {
  return std::unexpected(
      std::string("The clipboard contents were not available in the requested format or the clipboard is empty."));
}

TEST(Png, DeterministicRgba) {
  auto image = picture(3, 2, 1);
  auto a = app::encode_png_rgba(3, 2, image.rgba.data());
  auto b = app::encode_png_rgba(3, 2, image.rgba.data());
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(*a, *b);
  // The 8-byte signature and the IHDR chunk (4 length, 4 type, 13 data, 4 checksum) take 33 bytes,
  // so the fixed offsets read below exist.
  ASSERT_GT(a->size(), 33u);
  EXPECT_EQ(a->substr(0, 8), "\x89PNG\r\n\x1a\n");
  // IHDR: width 3, height 2, depth 8, colour type 6 (RGBA).
  EXPECT_EQ(a->substr(12, 4), "IHDR");
  EXPECT_EQ(a->substr(16, 8), std::string("\0\0\0\x03\0\0\0\x02", 8));
  EXPECT_EQ((*a)[24], 8);
  EXPECT_EQ((*a)[25], 6);
  // IEND has no data: its type and 4-byte checksum are the last 8 bytes of the file.
  EXPECT_EQ(a->substr(a->size() - 8, 4), "IEND");
}

TEST(Png, ShortBuffersAreRefused) {
  auto image = picture(4, 4, 0);
  // A 4x4 picture needs 64 bytes, so this is one short.
  image.rgba.resize(63);
  EXPECT_EQ(app::clipboard_png(image).error(), "Invalid image");
  // Width times height times 4 does not fit in 64 bits here, so the size check has to hold for
  // products that overflow.
  app::ClipboardImage huge{0xFFFFFFFFu, 0xFFFFFFFFu, {}};
  EXPECT_EQ(app::clipboard_png(huge).error(), "Invalid image");
  auto longer = picture(2, 2, 0);
  auto exact = app::clipboard_png(longer);
  // Bytes beyond the 16 that 2x2 pixels need must not change the encoded file.
  longer.rgba.resize(100, 9);
  EXPECT_EQ(app::clipboard_png(longer), exact);
}

TEST(CaptureReference, FromThePreview) {
  // The reference is what follows the first comma once the text is cut at "#". In "abc#def,ghi"
  // the cut leaves "abc", which has no comma, hence none; "a,b,c#d" keeps its second comma.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt},
      {"data:image/png;base64,XYZ#1700000000", "XYZ"},
      {"data:image/png;base64,XYZ", "XYZ"},
      {"XYZ", std::nullopt},
      {"abc#def,ghi", std::nullopt},
      {"a,b,c#d", "b,c"},
      {"", std::nullopt},
  };
  for (const auto& [last, ref] : cases) EXPECT_EQ(app::capture_reference(last), ref) << last.value_or("<none>");
}

class Capture : public ::testing::Test {
 protected:
  // Member order matters: the variables take their values from the directories, so the directories
  // are built first and outlive them. With only bin_ on PATH, screenshot tools installed on the
  // machine are not found.
  TempDir bin_, tmp_;
  ScopedEnv path_{"PATH", bin_.path().c_str()};
  ScopedEnv tmpdir_{"TMPDIR", tmp_.path().c_str()};
  app::Services services = fake_services();
  FakeApp fake;
};

TEST_F(Capture, NoScreenshotTool) {
  bool read = false;
  services.read_clipboard = [&] {
    read = true;
    return empty_clipboard();
  };
  EXPECT_EQ(app::capture_from_screen_image(services, std::nullopt).error(),
            "No supported screenshot tool found (gnome-screenshot, spectacle, flameshot)");
  // Tools that exist but fail, by exit status or by a signal, give the same message as missing
  // ones.
  write_script(bin_.path() / "gnome-screenshot", "exit 1");
  write_script(bin_.path() / "spectacle", "kill -TERM $$");
  write_script(bin_.path() / "flameshot", "exit 2");
  EXPECT_EQ(app::capture_from_screen_image(services, std::nullopt).error(),
            "No supported screenshot tool found (gnome-screenshot, spectacle, flameshot)");
  // The clipboard is not consulted unless some tool has succeeded.
  EXPECT_FALSE(read);
}

TEST_F(Capture, FallsThroughToAToolThatFillsTheClipboard) {
  // The log that the spectacle script writes doubles as the sign that the clipboard has been
  // filled.
  const auto filled = bin_.path() / "filled";
  write_recorder(bin_.path() / "gnome-screenshot", bin_.path() / "gnome-log", 1);
  write_recorder(bin_.path() / "spectacle", filled, 0);
  write_recorder(bin_.path() / "flameshot", bin_.path() / "flameshot-log", 0);
  const auto old = picture(2, 2, 1), fresh = picture(3, 1, 5);
  const std::string old_base64 = util::base64_encode(*app::clipboard_png(old));
  std::atomic<int> polls{0};
  services.capture_interval = std::chrono::milliseconds(1);
  // The clipboard shows the old picture twice, then the new one.
  services.read_clipboard = [&]() -> std::expected<app::ClipboardImage, std::string> {
    // Reads before spectacle has run are not counted, so the count covers only the polling after
    // it.
    if (!fs::exists(filled)) return empty_clipboard();
    return ++polls <= 2 ? old : fresh;
  };
  // The "#123" tail is not part of the picture; were it compared too, the old picture would pass
  // for a new one on the first poll.
  auto r = app::capture_from_screen_image(services, "data:image/png;base64," + old_base64 + "#123");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(read_file(bin_.path() / "gnome-log"), "-a\n-c\n");
  EXPECT_EQ(read_file(filled), "-r\n-b\n-c\n");
  // The search stops at the first tool that succeeds, so flameshot is never started.
  EXPECT_FALSE(fs::exists(bin_.path() / "flameshot-log"));
  // Two polls see the old picture and the third accepts the new one.
  EXPECT_EQ(polls.load(), 3);
  const fs::path p(r->path);
  EXPECT_EQ(p.parent_path(), tmp_.path());
  EXPECT_TRUE(p.filename().string().starts_with("capture_"));
  struct stat st;
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // A screenshot may show private things, so only its owner may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(r->base64, "data:image/png;base64," + util::base64_encode(read_file(p)));
  EXPECT_EQ(read_file(p), *app::clipboard_png(fresh));
}

TEST_F(Capture, TimeOutMessagesFollowTheLastPoll) {
  write_script(bin_.path() / "flameshot", "exit 0");
  // With no time allowed the wait ends in an error, whose wording depends on whether the clipboard
  // held the old picture or nothing.
  services.capture_limit_seconds = 0;
  services.capture_interval = std::chrono::milliseconds(50);
  const auto shown = picture(1, 1, 3);
  services.read_clipboard = [&]() -> std::expected<app::ClipboardImage, std::string> { return shown; };
  const std::string last = "data:image/png;base64," + util::base64_encode(*app::clipboard_png(shown));
  EXPECT_EQ(app::capture_from_screen_image(services, last).error(), "No new image captured");
  services.read_clipboard = empty_clipboard;
  EXPECT_EQ(app::capture_from_screen_image(services, last).error(), "No image captured");
  // A capture that fails leaves no file behind.
  EXPECT_TRUE(fs::is_empty(tmp_.path()));
}

TEST_F(Capture, WithoutReferenceTheCurrentPictureIsNew) {
  write_script(bin_.path() / "gnome-screenshot", "exit 0");
  const auto current = picture(2, 1, 0);
  services.read_clipboard = [&]() -> std::expected<app::ClipboardImage, std::string> { return current; };
  // Without a reference there is nothing to compare with, so the picture already on the clipboard
  // is accepted.
  auto r = app::capture_from_screen_image(services, std::nullopt);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->base64.starts_with("data:image/png;base64,"));
  auto bad = current;
  // 2x1 pixels need 8 bytes; the broken picture is reported as such and not as a time-out.
  bad.rgba.resize(3);
  services.read_clipboard = [&]() -> std::expected<app::ClipboardImage, std::string> { return bad; };
  EXPECT_EQ(app::capture_from_screen_image(services, std::nullopt).error(), "Invalid image");
}

TEST_F(Capture, CommandAnswersTheRecord) {
  write_script(bin_.path() / "gnome-screenshot", "exit 0");
  const auto current = picture(1, 2, 9);
  services.read_clipboard = [&]() -> std::expected<app::ClipboardImage, std::string> { return current; };
  // The same capture reached by command name: a JSON null stands for no reference, and the answer
  // carries both path and base64.
  auto a = call("capture_from_screen_image", R"({"lastBase64":null})", services, fake);
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_TRUE(fs::exists(a.value["path"].get<std::string>()));
  EXPECT_TRUE(a.value["base64"].get<std::string>().starts_with("data:image/png;base64,"));
}

class DownloadClipboard : public ::testing::Test {
 protected:
  TempDir dir_;
  app::Services services = fake_services();
  FakeApp fake;
  app::ClipboardImage current = picture(2, 2, 4);
  // The callback reads `current` at call time, so a test may change the picture after calling
  // this.
  void fill() {
    services.read_clipboard = [this]() -> std::expected<app::ClipboardImage, std::string> { return current; };
  }
};

TEST_F(DownloadClipboard, EmptyClipboardMakesNoFolder) {
  // Neither level exists, and the failed clipboard read must come before either is created.
  const auto target = dir_.path() / "new" / "folder";
  EXPECT_EQ(app::download_clipboard_image(services, fake, target.string()).error(),
            "The clipboard contents were not available in the requested format or the clipboard is empty.");
  EXPECT_FALSE(fs::exists(dir_.path() / "new"));
}

TEST_F(DownloadClipboard, Targets) {
  fill();
  // A blank target means the downloads folder, which the fake application does not have until the
  // next line sets it.
  EXPECT_EQ(app::download_clipboard_image(services, fake, "  ").error(), "Downloads folder not available");
  fake.downloads = dir_.path() / "Downloads";
  auto in_downloads = app::download_clipboard_image(services, fake, " \t");
  ASSERT_TRUE(in_downloads.has_value()) << in_downloads.error();
  EXPECT_EQ(fs::path(*in_downloads).parent_path(), dir_.path() / "Downloads");
  EXPECT_TRUE(fs::path(*in_downloads).filename().string().starts_with("clipboard_"));
  EXPECT_EQ(read_file(*in_downloads), *app::clipboard_png(current));
  // Both missing levels are created on the way to saving.
  const auto nested = dir_.path() / "a" / "b";
  auto in_nested = app::download_clipboard_image(services, fake, nested.string());
  ASSERT_TRUE(in_nested.has_value()) << in_nested.error();
  EXPECT_EQ(fs::path(*in_nested).parent_path(), nested);
  // A regular file in the folder's place yields the system's own message for error 20, ENOTDIR on
  // Linux.
  write_file(dir_.path() / "plain", "x");
  EXPECT_EQ(app::download_clipboard_image(services, fake, (dir_.path() / "plain").string()).error(),
            "Not a directory (os error 20)");
}

}  // namespace
