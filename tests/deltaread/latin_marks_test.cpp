// Marks of CJK typesetting in Latin readings written as ASCII.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deltaread/latin_marks.hpp"
#include "util/text.hpp"

using namespace deltaread;

TEST(LatinMarks, FoldedBesideLatinKeptBesideCjk) {
  // blank, then one class per line; the model's space is the class past the list.
  const auto dict = *dictionary::RecDictionary::from_text(
      "a\n7\n(\n)\n,\n\"\n'\n\xE5\x90\x8D\n\xEF\xBC\x88\n\xEF\xBC\x89\n\xEF\xBC\x8C\n\xE2\x80\x9C\n\xE2\x80\x9D\n"
      "\xE2\x80\x99\n\xEF\xBC\x9B\n",
      "keys.txt");
  // a=1 7=2 (=3 )=4 ,=5 "=6 '=7 名=8 （=9 ）=10 ，=11 “=12 ”=13 ’=14 ；=15 (no ASCII ";"), space=16
  const latin_marks::AsciiClasses ascii = latin_marks::ascii_classes(dict);
  EXPECT_EQ(ascii, (latin_marks::AsciiClasses{{9, 3}, {10, 4}, {11, 5}, {12, 6}, {13, 6}, {14, 7}}));
  const std::optional<std::string> unk = std::string("[UNK]");
  struct Case {
    std::vector<size_t> classes;
    std::string text;
  } cases[] = {
      {{1, 3, 2, 10}, "a(7)"},                   // a full-width bracket closing a Latin line
      {{12, 1, 6}, "\"a\""},                      // quotes of two kinds around a word
      {{1, 14, 1}, "a'a"},
      {{1, 16, 11, 16, 13}, "a[UNK],[UNK]\""},    // past spaces and other marks, Latin decides
      {{8, 11, 8}, "名，名"},                      // between Han characters, kept
      {{1, 9, 8, 10}, "a（名）"},                  // CJK on one side is enough
      {{1, 15, 1}, "a；a"},                        // no ASCII form in the list
      {{9}, "("},
  };
  for (const auto& c : cases) {
    ctc::DecodedSequence seq;
    for (size_t t = 0; t < c.classes.size(); ++t) {
      seq.indices.push_back(c.classes[t]);
      seq.steps.push_back(t);
      seq.text += c.classes[t] < dict.size() ? dict.token(c.classes[t]) : *unk;
    }
    seq.confidence = 0.5f;
    const std::vector<size_t> steps = seq.steps;
    latin_marks::fold(seq, ascii, 16, dict, unk);
    EXPECT_EQ(seq.text, c.text) << util::debug_string(c.text);
    EXPECT_EQ(seq.indices.size(), c.classes.size());
    EXPECT_EQ(seq.steps, steps);
    EXPECT_EQ(seq.confidence, 0.5f);
  }
}
