#include "util/text.hpp"

#include <gtest/gtest.h>

namespace {

TEST(DebugString, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(util::debug_string(""), "\"\"");
  EXPECT_EQ(util::debug_string("Failed to init ZELN: Required path not found: \"/x\""),
            "\"Failed to init ZELN: Required path not found: \\\"/x\\\"\"");
  EXPECT_EQ(util::debug_string("a\\b\n\r\t"), "\"a\\\\b\\n\\r\\t\"");
  EXPECT_EQ(util::debug_string(std::string("\0\x1b\x7f", 3)), "\"\\0\\u{1b}\\u{7f}\"");
  EXPECT_EQ(util::debug_string("a\xff" "b"), "\"a\xEF\xBF\xBD" "b\"");
  EXPECT_EQ(util::debug_string("caf\u00e9 \u2014 ok"), "\"caf\u00e9 \u2014 ok\"");
}

TEST(Base64, Encode) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(util::base64_encode(in), out);
    EXPECT_EQ(util::base64_decode(out).value_or("<error>"), in);
  }
}

TEST(Base64, StrictDecodingErrors) {
  const std::pair<std::string, std::string> cases[] = {
      {"Zg", "Invalid padding"},
      {"Zm8", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Z", "Invalid input length: 1"},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zm9v\n", "Invalid symbol 10, offset 4."},
      {"Zm\n9v", "Invalid symbol 10, offset 2."},
      {"Zm9v Zg==", "Invalid symbol 32, offset 4."},
      {"Z===", "Invalid symbol 61, offset 1."},
      {"Zg==Zg==", "Invalid symbol 61, offset 2."},
      {"Zm=v", "Invalid symbol 61, offset 2."},
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Zm9v,Zg==", "Invalid symbol 44, offset 4."},
      {"Zm-v", "Invalid symbol 45, offset 2."},
  };
  for (const auto& [in, message] : cases) {
    auto r = util::base64_decode(in);
    ASSERT_FALSE(r.has_value()) << in;
    EXPECT_EQ(r.error(), message) << in;
  }
}

TEST(Utf8, ValidityAndLossyConversion) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"a\xffz", "a\xef\xbf\xbdz"},
      {"\xe2\x82", "\xef\xbf\xbd"},                      // truncated sequence: one replacement
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate: each byte
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(util::utf8_lossy(in), out);
    EXPECT_EQ(util::is_valid_utf8(in), in == out);
  }
  EXPECT_EQ(util::path_text(std::filesystem::path("/tmp/\xff.png")), "/tmp/\xef\xbf\xbd.png");
}

TEST(Trim, UnicodeWhiteSpace) {
  const std::pair<std::string, std::string> cases[] = {
      {"  a b \n", "a b"},
      {"\t\r\n", ""},
      {"\xc2\xa0x\xe3\x80\x80", "x"},  // no-break space and ideographic space
      {"\xe2\x80\x8bx", "\xe2\x80\x8bx"},  // zero-width space is not white space
      {"x\xff ", "x\xff"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(util::trim(in), out) << in;
  EXPECT_EQ(util::trim_start(" a "), "a ");
  EXPECT_EQ(util::trim_end(" a "), " a");
}

}  // namespace
