// Spaces the recogniser passed over. On small sharp text, scans and slightly tilted lines the
// model often scores a word gap as a likely space but lets the blank win there, so two words run
// together. The crop itself shows where the words part: a run of ink-free columns much wider than
// the gaps between letters. Where such a gap lies between two decoded characters, the model gave
// a space at least some probability there, and the line's own spaces (when it read any) are no
// wider than the gap by much, the space goes back in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "deltaread/ctc.hpp"
#include "deltaread/dictionary.hpp"
#include "imaging/imaging.hpp"

namespace deltaread::spacing {

// Columns [begin, end) of a crop without ink, with ink on both sides.
struct InkGap {
  uint32_t begin = 0, end = 0;
  bool operator==(const InkGap&) const = default;
};

// The ink of a line crop: its gaps and the height of the rows that hold ink (first to last).
// Ink is the smaller side of an Otsu threshold on the grey levels, so dark text on light ground
// and light text on dark ground are both found; a crop of one grey level has no ink.
struct LineInk {
  std::vector<InkGap> gaps;
  uint32_t height = 0;
};
LineInk line_ink(const imaging::Image& crop);

// The class the recogniser writes a space with and the text the decoder gives it: the
// dictionary's " " token, or else the class just past the dictionary (the model's appended space
// class), written as the unknown token. None when the model has no such class or the decoder
// has no text for it.
struct SpaceClass {
  size_t index = 0;
  std::string token;
};
std::optional<SpaceClass> space_class(const dictionary::RecDictionary& dictionary,
                                      const std::optional<std::string>& unknown_token, size_t classes);

// The probability of a class at a time step of the crop.
using ClassProbability = std::function<float(size_t step, size_t index)>;

// Drops the spaces a reading starts or ends with. The model reads the ground past a line's last
// word, where the crop's margin and the padding go on, as the start of a word gap, and writes a
// space there. The confidence becomes that of the characters kept, worked out as the decoder
// does (the mean of each one's probability at its step); a reading of spaces only becomes empty,
// with confidence 1.
void trim_spaces(ctc::DecodedSequence& seq, const SpaceClass& space, const dictionary::RecDictionary& dictionary,
                 const std::optional<std::string>& unknown_token, const ClassProbability& probability);

// Drops the spaces the model read beside a slash where the crop's gap is narrower than 0.7 of
// the median gap of the spaces it read on the line (no gap at all counts as none wide). The side
// bearings of a slash in proportional type look like a word gap to the model ("http: / /www",
// "licenses /LICENSE"); the ink shows a gap between letters. The confidence is worked out again
// as in trim_spaces.
void drop_slash_spaces(ctc::DecodedSequence& seq, const LineInk& ink, double columns_per_step, const SpaceClass& space,
                       const dictionary::RecDictionary& dictionary, const std::optional<std::string>& unknown_token,
                       const ClassProbability& probability);

// Drops the bullet that opens a line of a list: a first character that is a bullet or a dot
// (· • ∙ ● ▪ ◦ .) followed by a space or by a gap at least a quarter of the ink height wide.
// It is the list's layout, not its text, and the model reads it as a middle dot or a full stop
// ("· whether in", ".be construed"). The confidence is worked out again as in trim_spaces.
void drop_list_mark(ctc::DecodedSequence& seq, const LineInk& ink, double columns_per_step, const SpaceClass& space,
                    const dictionary::RecDictionary& dictionary, const std::optional<std::string>& unknown_token,
                    const ClassProbability& probability);

// The space class's probability at a time step of the crop.
using SpaceProbability = std::function<float(size_t step)>;

// Puts the space back into `seq` at every word gap of `ink` between two decoded characters that
// the decoder did not part. The crop has `steps` time steps, each `columns_per_step` columns
// wide; `space_probability` is only asked about the steps inside gaps. A gap counts as a word gap
// when it is at least a quarter of the ink height wide, or, on a line where the model read
// spaces itself, at least 0.7 of the median width of those spaces' gaps (and a fifth of the
// height); when some step inside it gives the space a probability of 0.02 or more; and when the
// characters beside it are letters or digits, or punctuation that a space follows (before the
// gap) or precedes (after it), a full stop or comma before a digit excepted, and a mark that
// opens the line too. The confidence is
// left as it is.
void restore_spaces(ctc::DecodedSequence& seq, const LineInk& ink, size_t steps,
                    const SpaceProbability& space_probability, double columns_per_step, const SpaceClass& space, const dictionary::RecDictionary& dictionary,
                    const std::optional<std::string>& unknown_token);

}  // namespace deltaread::spacing
