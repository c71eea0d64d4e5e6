// The text taken from a finished job's result.
#include <gtest/gtest.h>

#include "saas/extract.hpp"

namespace {

// Feeds parsed JSON results to extract_text_from_result and compares the text that comes back,
// first by shape, then with image references, then with NULs. A pages array comes before text, and
// text before markdown; a value that fits no shape comes back as compact JSON with sorted keys.
// Page texts are joined by a blank line, --- and a blank line, and the joined text is trimmed.
TEST(SaasExtract, PicksTextByShape) {
  const std::pair<const char*, const char*> cases[] = {
      {R"("  words here \n")", "words here"},
      {R"({"pages":[{"markdown":"A"},{"markdown":""},{"markdown":"B"}]})", "A\n\n---\n\n\n\n---\n\nB"},
      {R"({"pages":[{"markdown":"A"},{"x":1},"s",{"markdown":5}]})", "A"},
      {R"({"pages":[]})", R"({"pages":[]})"},
      {R"({"pages":[{"x":1}],"text":"T"})", R"({"pages":[{"x":1}],"text":"T"})"},
      {R"({"pages":"p","content":"C"})", "C"},
      {R"({"text":5,"content":"C"})", "C"},
      {R"({"markdown":"M","text":"T"})", "T"},
      {R"({"z":1,"b":"\u00e9","a":null})", "{\"a\":null,\"b\":\"\u00e9\",\"z\":1}"},
      {"42", "42"},
      {"null", "null"},
      {R"(["a","b"])", R"(["a","b"])"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(saas::extract_text_from_result(nlohmann::json::parse(value)), text) << value;
  }
}

TEST(SaasExtract, RemovesImageReferences) {
  // The two numbers need not agree, as img-12.png with img-3.jpg shows, but a digit is required
  // and the extension is matched in lower case.
  const std::pair<std::string, std::string> cases[] = {
      {"one ![img-1.png](img-1.png) two", "one  two"},
      {"x![img-12.png](img-3.jpg)y", "xy"},
      {"a![img-\u0663.webp](img-\u0661\u0662.gif)b", "ab"},  // Arabic-Indic digits are digits
      {"![img-1.PNG](img-1.PNG)", "![img-1.PNG](img-1.PNG)"},
      {"![img-.png](img-.png)", "![img-.png](img-.png)"},
      {"![pic-1.png](img-1.png)", "![pic-1.png](img-1.png)"},
      {"![img-1.jpeg](img-1.jpeg)![img-2.gif](img-2.gif)", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(saas::extract_text_from_result(nlohmann::json(in)), out) << in;

  // Removing the image leaves page one empty. The join then starts with two newlines, which the
  // trim takes off, so the result begins with ---; in the second value the space after A is inside
  // the text and stays.
  const auto first_page_image =
      nlohmann::json::parse(R"J({"pages":[{"markdown":"![img-0.png](img-0.png)"},{"markdown":"B"}]})J");
  EXPECT_EQ(saas::extract_text_from_result(first_page_image), "---\n\nB");
  const auto pages = nlohmann::json::parse(R"J({"pages":[{"markdown":"A ![img-1.png](img-1.png)"},{"markdown":"B"}]})J");
  EXPECT_EQ(saas::extract_text_from_result(pages), "A \n\n---\n\nB");
}

// A NUL inside a text is a character like any other: what follows it stays.
TEST(SaasExtract, TextGoesOnPastANul) {
  using namespace std::string_literals;
  // The expected texts are std::string with the s suffix, since a const char* would end at the
  // first NUL.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"text":"before\u0000after"})", "before\0after"s},
      {R"("a\u0000 ![img-1.png](img-1.png) b")", "a\0  b"s},
      {R"({"pages":[{"markdown":"\u0000A"},{"markdown":"B\u0000"}]})", "\0A\n\n---\n\nB\0"s},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(saas::extract_text_from_result(nlohmann::json::parse(value)), text) << value;
  }
}

}  // namespace
