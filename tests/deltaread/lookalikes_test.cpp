// Characters of one shape read as the one the word around them needs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deltaread/lookalikes.hpp"

using namespace deltaread;

TEST(Lookalikes, DigitsInNumbersCapitalsInWordsOfCapitals) {
  std::string keys;
  for (char c : std::string("0123456789.,%()-/ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) keys += std::string(1, c) + "\n";
  const auto dict = *dictionary::RecDictionary::from_text(keys, "keys.txt");
  const size_t space = dict.size();  // the model's space, past the list
  const std::optional<std::string> unk = std::string("[UNK]");
  struct Case {
    std::string read, want;
  } cases[] = {
      {"(5o%)", "(50%)"},
      {"2OO4", "2004"},
      {"2.o,", "2.0,"},
      {"-2.o", "-2.0"},
      {"no1", "no1"},              // a letter before the number: a word
      {"Oo.", "Oo."},              // no digit
      {"1.Overview", "1.Overview"},
      {"CONDITiONS", "CONDITIONS"},
      {"LlCENSE", "LICENSE"},
      {"LIcENsE", "LICENSE"},
      {"URLs", "URLs"},            // a final s is a plural
      {"WiTH", "WITH"},
      {"Wit", "Wit"},              // under four letters
      {"Licence", "Licence"},      // mostly lower case
      {"iPhone", "iPhone"},        // starts in lower case
      {"ABCd", "ABCd"},            // d has no capital of its shape
      {"O o", "O o"},
  };
  for (const auto& c : cases) {
    ctc::DecodedSequence seq;
    for (size_t i = 0; i < c.read.size(); ++i) {
      const size_t k = c.read[i] == ' ' ? space : *dict.find(std::string(1, c.read[i]));
      seq.indices.push_back(k);
      seq.steps.push_back(i);
      seq.text += k < dict.size() ? dict.token(k) : *unk;
    }
    seq.confidence = 0.5f;
    std::string want = c.want;
    for (size_t at; (at = want.find(' ')) != std::string::npos;) want.replace(at, 1, "[UNK]");
    lookalikes::settle(seq, dict, unk);
    EXPECT_EQ(seq.text, want) << c.read;
    EXPECT_EQ(seq.indices.size(), c.read.size()) << c.read;
    EXPECT_EQ(seq.confidence, 0.5f) << c.read;
  }
}
