// The compact JSON the Paddle adapter hands to the page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "ocr/paddle_output.hpp"

using ocr::paddle_engine::format_confidence;
using ocr::paddle_engine::PaddleOutputItem;
using ocr::paddle_engine::write_output_json;

// A whole number keeps one decimal, and an exponent appears below 0.00001 and for very large
// values: 1e-5 is written out, while 9.9e-6 and 1e16 are not. JSON has no NaN or infinity, so
// these become null.
TEST(PaddleJson, NumberForms) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {1.0f, "1.0"},       {0.5f, "0.5"},           {0.95f, "0.95"},       {0.0f, "0.0"},
      {0.99999994f, "0.99999994"}, {0.1f, "0.1"},   {2.5e-6f, "2.5e-6"},   {1e-5f, "0.00001"},
      {9.9e-6f, "9.9e-6"}, {1.2345e-5f, "0.000012345"}, {1e-7f, "1e-7"},   {12.0f, "12.0"},
      {1e16f, "1e16"},     {123456.0f, "123456.0"}, {-0.25f, "-0.25"},
      {NAN, "null"},       {INFINITY, "null"},      {-INFINITY, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_confidence(c.value), c.text) << c.text;
  // Every written form reads back as the same float.
  for (float v = 1e-8f; v < 1.0f; v *= 1.37f) {
    // Growing by 1.37 from 1e-8 up to 1 gives about sixty values, on both sides of the change from
    // exponent to plain decimals.
    std::string s = format_confidence(v);
    EXPECT_EQ(std::strtof(s.c_str(), nullptr), v) << s;
  }
}

TEST(PaddleJson, ArraysAndStrings) {
  EXPECT_EQ(write_output_json({}), "[]");
  EXPECT_EQ(write_output_json({{"Invoice[UNK]42", 1.0f}, {"", 0.5f}}),
            "[{\"text\":\"Invoice[UNK]42\",\"confidence\":1.0},{\"text\":\"\",\"confidence\":0.5}]");
  EXPECT_EQ(write_output_json({{"say \"hi\"\nback\\slash\t\b\f\r\x01\x1f\x7f é 漢", 0.95f}}),
            "[{\"text\":\"say \\\"hi\\\"\\nback\\\\slash\\t\\b\\f\\r\\u0001\\u001f\x7f é 漢\",\"confidence\":0.95}]");
}
