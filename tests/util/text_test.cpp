/*
 * Checks the text helpers byte by byte: quoting for debug output, Base64, UTF-8 checking and
 * repair, trimming and word splitting. Many tests walk a table of inputs and expected outputs, and
 * several run two helpers on one row so that their answers must agree, as when encoded text is
 * decoded back. Error messages are compared in full, so a change of wording or of a reported
 * offset fails here.
 */
#include "util/text.hpp"

#include <gtest/gtest.h>

namespace {

TEST(DebugString, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(util::debug_string(""), "\"\"");
  EXPECT_EQ(util::debug_string("Failed to init ZELN: Required path not found: \"/x\""),
            "\"Failed to init ZELN: Required path not found: \\\"/x\\\"\"");
  EXPECT_EQ(util::debug_string("a\\b\n\r\t"), "\"a\\\\b\\n\\r\\t\"");
  // The explicit length keeps the leading NUL; built from the literal alone, the string would end
  // there and be empty.
  EXPECT_EQ(util::debug_string(std::string("\0\x1b\x7f", 3)), "\"\\0\\u{1b}\\u{7f}\"");
  // The literals are split because a hex escape swallows every hex digit after it, and b is one.
  EXPECT_EQ(util::debug_string("a\xff" "b"), "\"a\xEF\xBF\xBD" "b\"");
  EXPECT_EQ(util::debug_string("caf\u00e9 \u2014 ok"), "\"caf\u00e9 \u2014 ok\"");
}

TEST(DebugString, InvalidBytesReplacedOrEscapedAndC1ControlsEscaped) {
  struct Case {
    std::string in, replaced, escaped;
  } cases[] = {
      {"a\xff" "b", "\"a\xEF\xBF\xBD" "b\"", "\"a\\xff" "b\""},
      {"\xe2\x82", "\"\xEF\xBF\xBD\"", "\"\\xe2\\x82\""},  // one truncated sequence, two bytes
      {"\xed\xa0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", "\"\\xed\\xa0\\x80\""},
      {"\xc2\x85|\xc2\xa0", "\"\\u{85}|\xc2\xa0\"", "\"\\u{85}|\xc2\xa0\""},  // NEL escaped, NBSP kept
      {"/m/\u00fc\t\"", "\"/m/\u00fc\\t\\\"\"", "\"/m/\u00fc\\t\\\"\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(util::debug_string(c.in), c.replaced) << c.in;
    // The last two rows are valid UTF-8 and expect the same from both modes. Invalid bytes
    // separate them: ED A0 80 becomes three replacement characters or three \x escapes.
    EXPECT_EQ(util::debug_string(c.in, util::InvalidUtf8::escape), c.escaped) << c.in;
  }
  EXPECT_EQ(util::debug_path(std::filesystem::path("/tmp/\xff.png")), "\"/tmp/\\xff.png\"");
}

TEST(Base64, Encode) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(util::base64_encode(in), out);
    // The fallback turns a decoding error into an ordinary mismatch instead of an exception.
    EXPECT_EQ(util::base64_decode(out).value_or("<error>"), in);
  }
}

TEST(Base64, StrictDecodingErrors) {
  // Offsets count from zero. In "Zh==", h has the value 33, binary 100001: its top two bits finish
  // the byte and the remaining 0001 is not zero, so the symbol is refused, while g (100000)
  // passes. Likewise 9 (111101) leaves 01 over in "Zm9=".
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
    // The test must stop here on success, since error() may not be read while a value is held.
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
    // Validity needs no column of its own: in these rows the text is valid exactly when the repair
    // leaves it unchanged.
    EXPECT_EQ(util::is_valid_utf8(in), in == out);
  }
  EXPECT_EQ(util::path_text(std::filesystem::path("/tmp/\xff.png")), "/tmp/\xef\xbf\xbd.png");
}

TEST(Utf8, CodePointsAndEncodingRoundTrip) {
  const std::pair<std::string, std::vector<char32_t>> cases[] = {
      {"a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80", {U'a', 0xE9, 0x4E2D, 0x1F600}},
      {"\xe2\x82z", {0xFFFD, U'z'}},                // a truncated sequence is one replacement
      {"\xed\xa0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},  // a surrogate: each byte
      {"", {}},
  };
  for (const auto& [in, chars] : cases) {
    EXPECT_EQ(util::utf8_chars(in), chars) << in;
    std::string back;
    for (char32_t c : chars) util::append_utf8(back, c);
    // Encoding the code points again gives the repaired text, not the input: E2 82 7A comes back
    // as EF BF BD 7A.
    EXPECT_EQ(back, util::utf8_lossy(in)) << in;
  }
  std::string out;
  // A surrogate and the first number past U+10FFFF have no encoding; each adds a replacement
  // character rather than nothing.
  util::append_utf8(out, 0xD800);
  util::append_utf8(out, 0x110000);
  EXPECT_EQ(out, "\xef\xbf\xbd\xef\xbf\xbd");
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

TEST(Utf8Error, NamesTheOffendingPosition) {
  EXPECT_EQ(util::utf8_error("plain \u00e9\u4e2d\U0001F600"), std::nullopt);
  // The index counts bytes from zero. E4 opens a three-byte sequence: cut short by x, its two good
  // bytes are called invalid, but at the end of the text they are incomplete.
  EXPECT_EQ(util::utf8_error("ab\xff"), "invalid utf-8 sequence of 1 bytes from index 2");
  EXPECT_EQ(util::utf8_error("a\xe4\xb8x"), "invalid utf-8 sequence of 2 bytes from index 1");
  EXPECT_EQ(util::utf8_error("abc\xe4\xb8"), "incomplete utf-8 byte sequence from index 3");
  EXPECT_EQ(util::utf8_error("\xed\xa0\x80"), "invalid utf-8 sequence of 1 bytes from index 0");  // a surrogate
}

TEST(SplitWhitespace, UnicodeSpacesSeparateWords) {
  // Neighbouring spaces, such as U+3000 followed by a plain one, and spaces at either end produce
  // no empty words.
  EXPECT_EQ(util::split_whitespace("  one\ttwo\u00a0three\u3000 four\n"),
            (std::vector<std::string_view>{"one", "two", "three", "four"}));
  EXPECT_TRUE(util::split_whitespace(" \n ").empty());
}

}  // namespace
