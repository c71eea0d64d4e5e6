// Latin text read with the marks of CJK typesetting. The recogniser learnt Chinese and Latin text
// together and often writes a Latin line's brackets, commas and colons as their full-width forms
// ("MPL(7）", "-D，") and its straight quotation marks as curly ones, opening and closing a
// quotation with different kinds ("“You\""). Beside Latin characters such a mark is written as its
// ASCII counterpart; beside CJK characters, where those forms belong, it is kept.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

#include "deltaread/ctc.hpp"
#include "deltaread/dictionary.hpp"

namespace deltaread::latin_marks {

// For every class of the dictionary that is a full-width form of an ASCII character (U+FF01 to
// U+FF5E) or a curly quotation mark (U+2018, U+2019, U+201C, U+201D), the class of its ASCII
// counterpart, where the dictionary has it.
using AsciiClasses = std::unordered_map<size_t, size_t>;
AsciiClasses ascii_classes(const dictionary::RecDictionary& dictionary);

// Writes each such mark of `seq` as its ASCII counterpart unless the nearest character on
// either side of it (past spaces and other such marks) is CJK: a Han ideograph, kana, hangul or
// a CJK symbol. `space` is the class the model writes a space with. The confidence is left as
// it is.
void fold(ctc::DecodedSequence& seq, const AsciiClasses& ascii, std::optional<size_t> space,
          const dictionary::RecDictionary& dictionary, const std::optional<std::string>& unknown_token);

}  // namespace deltaread::latin_marks
