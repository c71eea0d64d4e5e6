// Text helpers of the OCR service.
#include "ocr/text.hpp"

#include <gtest/gtest.h>

namespace {

using ocr::text::debug_string;
using ocr::text::split_whitespace;
using ocr::text::utf8_error;

TEST(DebugString, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(debug_string(""), "\"\"");
  EXPECT_EQ(debug_string("Failed to init ZELN: Required path not found: \"/x\""),
            "\"Failed to init ZELN: Required path not found: \\\"/x\\\"\"");
  EXPECT_EQ(debug_string("a\\b\n\r\t"), "\"a\\\\b\\n\\r\\t\"");
  EXPECT_EQ(debug_string(std::string("\0\x1b\x7f", 3)), "\"\\0\\u{1b}\\u{7f}\"");
  EXPECT_EQ(debug_string("caf\u00e9 \u2014 ok"), "\"caf\u00e9 \u2014 ok\"");
}

TEST(Utf8Error, NamesTheOffendingPosition) {
  EXPECT_EQ(utf8_error("plain \u00e9\u4e2d\U0001F600"), std::nullopt);
  EXPECT_EQ(utf8_error("ab\xff"), "invalid utf-8 sequence of 1 bytes from index 2");
  EXPECT_EQ(utf8_error("a\xe4\xb8x"), "invalid utf-8 sequence of 2 bytes from index 1");
  EXPECT_EQ(utf8_error("abc\xe4\xb8"), "incomplete utf-8 byte sequence from index 3");
  EXPECT_EQ(utf8_error("\xed\xa0\x80"), "invalid utf-8 sequence of 1 bytes from index 0");  // a surrogate
}

TEST(SplitWhitespace, UnicodeSpacesSeparateWords) {
  EXPECT_EQ(split_whitespace("  one\ttwo\u00a0three\u3000 four\n"),
            (std::vector<std::string_view>{"one", "two", "three", "four"}));
  EXPECT_TRUE(split_whitespace(" \n ").empty());
}

}  // namespace
