/*
 * Checks where log lines go and when debug lines appear, by capturing the process's own output
 * streams around the calls. Debug output depends on G_MESSAGES_DEBUG, which DebugSwitch changes
 * for one scope at a time.
 */
#include "util/log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets G_MESSAGES_DEBUG (or removes it for nullopt) and restores the old value afterwards.
class DebugSwitch {
 public:
  explicit DebugSwitch(std::optional<std::string> value) {
    // Saved before the change. An empty optional means the variable was absent, and the destructor
    // then removes it instead of setting it to an empty text.
    if (const char* old = std::getenv("G_MESSAGES_DEBUG")) old_ = old;
    if (value) ::setenv("G_MESSAGES_DEBUG", value->c_str(), 1);
    else ::unsetenv("G_MESSAGES_DEBUG");
  }
  ~DebugSwitch() {
    if (old_) ::setenv("G_MESSAGES_DEBUG", old_->c_str(), 1);
    else ::unsetenv("G_MESSAGES_DEBUG");
  }

 private:
  std::optional<std::string> old_;
};

TEST(LogLine, WritesWholeLinesToTheChosenStream) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  util::log_line("[Manager] one");
  util::log_line("glyphtide: two", util::LogStream::err);
  util::log_line("[saas] three", util::LogStream::out);
  // An empty message still gives one line feed, so the captured text ends with two. Calls without
  // a stream go to standard output.
  util::log_line("");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "glyphtide: two\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Manager] one\n[saas] three\n\n");
}

// The value is a list of words separated by blanks or commas, and a whole word must be "all" or
// "glyphtide": "allx" and "Gtk" alone switch nothing on.
TEST(LogDebug, WrittenOnlyWhenGlibDebugMessagesAreOn) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false},         {"", false},          {"Gtk", false},         {"allx", false},
      {"all", true},                 {"Gtk glyphtide", true}, {"Gtk,glyphtide", true}, {"glyphtide", true},
  };
  for (const auto& [value, shown] : cases) {
    // Ends with the loop's round, so each value starts from the original environment.
    DebugSwitch on(value);
    testing::internal::CaptureStdout();
    util::log_debug("Asset `x` not found; fallback to index.html");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), shown ? "Asset `x` not found; fallback to index.html\n" : "")
        << value.value_or("(unset)");
    EXPECT_EQ(util::debug_logging(), shown);
  }
}

}  // namespace
