// Text helpers of the OCR service.
#include "ocr/text.hpp"

#include <gtest/gtest.h>

namespace {

using ocr::text::split_whitespace;
using ocr::text::utf8_error;

// Checks the UTF-8 error texts with their byte counts and indexes, and the splitting of text at
// Unicode whitespace.
TEST(Utf8Error, NamesTheOffendingPosition) {
  EXPECT_EQ(utf8_error("plain \u00e9\u4e2d\U0001F600"), std::nullopt);
  EXPECT_EQ(utf8_error("ab\xff"), "invalid utf-8 sequence of 1 bytes from index 2");
  // The three-byte lead E4 and its continuation B8 are counted as two bad bytes; x breaks the
  // sequence, and the index is where it began.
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
