/*
 * Corrects a decoded text line by comparing it with the ink of its crop. line_ink measures the
 * ink's height and the empty column runs inside it, and space_class finds which class stands for a
 * space. The editing functions then drop spaces at the ends or beside slashes, drop a leading list
 * mark, or add spaces the model missed. Those that use the ink place a time step at column (step +
 * 0.5) · columns_per_step, so that factor must be in the columns of the crop that was measured.
 * Edits rebuild the sequence so that text, indices and steps stay aligned.
 */
#include "deltaread/spacing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "util/text.hpp"

namespace deltaread::spacing {
namespace {

// The Otsu threshold of a grey histogram: the level t that best parts the levels <= t from the
// others (the first such level on ties); none when every pixel has one level.
std::optional<uint8_t> otsu_threshold(const std::array<uint64_t, 256>& histogram, uint64_t total) {
  double sum_all = 0.0;
  for (size_t v = 0; v < 256; ++v) sum_all += static_cast<double>(v) * static_cast<double>(histogram[v]);
  double weight = 0.0, sum = 0.0, best = -1.0;
  std::optional<uint8_t> level;
  // Level 255 is left out because nothing would lie above it.
  for (size_t v = 0; v < 255; ++v) {
    weight += static_cast<double>(histogram[v]);
    sum += static_cast<double>(v) * static_cast<double>(histogram[v]);
    const double rest = static_cast<double>(total) - weight;
    // With one side empty its mean would divide by zero. A histogram with a single level skips
    // every round and so returns none.
    if (weight == 0.0 || rest == 0.0) continue;
    const double between = weight * rest * std::pow(sum / weight - (sum_all - sum) / rest, 2.0);
    // The strict comparison keeps the first level on ties: with only levels 50 and 200 present, 50
    // to 199 all score the same and 50 is returned.
    if (between > best) best = between, level = static_cast<uint8_t>(v);
  }
  return level;
}

// The single code point a token is, or none.
std::optional<char32_t> sole_char(std::string_view token) {
  const std::vector<char32_t> chars = util::utf8_chars(token);
  if (chars.size() != 1) return std::nullopt;
  return chars.front();
}

bool word_char(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  // The two code points left out are the multiplication and division signs, which sit among the
  // letters.
  return c >= 0xC0 && c < 0x250 && c != 0xD7 && c != 0xF7;  // Latin letters with marks
}

constexpr std::u32string_view kListMarks = U"\u00B7\u2022\u2219\u25CF\u25AA\u25E6.";  // bullets and what they are read as
constexpr std::u32string_view kBeforeSpace = U".,;:!?)]}\"'\u201D\u2019%";  // may end a word
constexpr std::u32string_view kAfterSpace = U"([{\"'\u201C\u2018";          // may open one

// Whether a space may part the characters `left` and `right`.
bool may_part(std::optional<char32_t> left, std::optional<char32_t> right) {
  // A token that is not exactly one code point arrives here as none and never allows a space.
  if (!left || !right) return false;
  if (!word_char(*left) && kBeforeSpace.find(*left) == std::u32string_view::npos) return false;
  if (!word_char(*right) && kAfterSpace.find(*right) == std::u32string_view::npos) return false;
  return !((*left == '.' || *left == ',') && *right >= '0' && *right <= '9');  // 2.0, 1,000
}

}  // namespace

LineInk line_ink(const imaging::Image& crop) {
  LineInk out;
  if (crop.empty()) return out;
  const imaging::Image grey = imaging::to_grey8(crop);
  std::array<uint64_t, 256> histogram{};
  for (uint8_t v : grey.data) ++histogram[v];
  const uint64_t total = grey.data.size();
  const std::optional<uint8_t> level = otsu_threshold(histogram, total);
  if (!level) return out;
  uint64_t dark = 0;
  for (size_t v = 0; v <= *level; ++v) dark += histogram[v];
  // The smaller side of the threshold is taken as ink, so light text on a dark ground works too:
  // with 700 of 1000 pixels at or below the level, the brighter 300 are the ink. A tie counts as
  // dark ink.
  const bool ink_is_dark = 2 * dark <= total;
  auto ink = [&](uint8_t v) { return ink_is_dark ? v <= *level : v > *level; };

  std::vector<bool> column(grey.width, false);
  std::optional<uint32_t> top, bottom;
  for (uint32_t y = 0; y < grey.height; ++y) {
    const uint8_t* row = grey.row(y);
    bool any = false;
    for (uint32_t x = 0; x < grey.width; ++x) {
      if (!ink(row[x])) continue;
      column[x] = true;
      any = true;
    }
    if (any) {
      if (!top) top = y;
      bottom = y;
    }
  }
  if (!top) return out;
  out.height = *bottom - *top + 1;
  std::optional<uint32_t> last_ink;
  for (uint32_t x = 0; x < grey.width; ++x) {
    if (!column[x]) continue;
    // Gaps are half-open, from the first empty column to the next ink column: ink at columns 3 and
    // 7 gives {4, 7}, width 3. Margins before the first and after the last ink are not recorded.
    if (last_ink && x > *last_ink + 1) out.gaps.push_back({*last_ink + 1, x});
    last_ink = x;
  }
  return out;
}

std::optional<SpaceClass> space_class(const dictionary::RecDictionary& dictionary,
                                      const std::optional<std::string>& unknown_token, size_t classes) {
  const auto& tokens = dictionary.tokens();
  if (auto it = std::find(tokens.begin(), tokens.end(), " "); it != tokens.end()) {
    const size_t index = static_cast<size_t>(it - tokens.begin());
    // A space token whose index the model has no class for cannot be used, so the search falls
    // through to the case below.
    if (index < classes) return SpaceClass{index, " "};
  }
  // When the model has more classes than the dictionary has tokens, the first class past the
  // dictionary is used as the space, written as the unknown token.
  if (dictionary.size() < classes && unknown_token) return SpaceClass{dictionary.size(), *unknown_token};
  return std::nullopt;
}

namespace {

// Drops the entries of `seq` that `gone` marks; the confidence becomes the mean probability of
// the entries kept, as the decoder works it out.
void drop_entries(ctc::DecodedSequence& seq, const std::vector<bool>& gone, const dictionary::RecDictionary& dictionary, const std::optional<std::string>& unknown_token,
                 const ClassProbability& probability) {
  ctc::DecodedSequence out;
  out.unknown_count = seq.unknown_count;
  size_t at = 0;  // byte of seq.text where entry j starts
  double total = 0.0;
  for (size_t j = 0; j < seq.indices.size(); ++j) {
    const size_t k = seq.indices[j];
    // The sequence stores no offsets, so each entry's byte length is found by writing its token
    // again. The offset has to advance past dropped entries as well, or later text would be cut at
    // the wrong place.
    const size_t bytes = dictionary.written(k, unknown_token).size();
    if (gone[j]) {
      // Classes past the dictionary were counted as unknown, so dropping one takes it off the
      // count, but not below 0.
      if (k >= dictionary.size()) out.unknown_count -= std::min<size_t>(out.unknown_count, 1);
    } else {
      out.text.append(seq.text, at, bytes);
      out.indices.push_back(k);
      out.steps.push_back(seq.steps[j]);
      total += static_cast<double>(probability(seq.steps[j], k));
    }
    at += bytes;
  }
  out.confidence =
      out.indices.empty() ? 1.0f : static_cast<float>(std::clamp(total / static_cast<double>(out.indices.size()), 0.0, 1.0));
  seq = std::move(out);
}

}  // namespace

void trim_spaces(ctc::DecodedSequence& seq, const SpaceClass& space, const dictionary::RecDictionary& dictionary,
                 const std::optional<std::string>& unknown_token, const ClassProbability& probability) {
  const size_t n = std::min(seq.indices.size(), seq.steps.size());
  std::vector<bool> gone(n, false);
  bool any = false;
  for (size_t j = 0; j < n && seq.indices[j] == space.index; ++j) gone[j] = any = true;
  // If the line is nothing but spaces, both loops mark every entry and the result is an empty text
  // with confidence 1.
  for (size_t j = n; j-- > 0 && seq.indices[j] == space.index;) gone[j] = any = true;
  // An unchanged sequence skips the rebuild and keeps the confidence it came with.
  if (any) drop_entries(seq, gone, dictionary, unknown_token, probability);
}

void drop_slash_spaces(ctc::DecodedSequence& seq, const LineInk& ink, double columns_per_step, const SpaceClass& space,
                       const dictionary::RecDictionary& dictionary, const std::optional<std::string>& unknown_token,
                       const ClassProbability& probability) {
  const size_t n = std::min(seq.indices.size(), seq.steps.size());
  if (n < 3 || !(columns_per_step > 0.0)) return;
  const double reach = columns_per_step / 2;
  // The width of the ink gap a space the model read lies in (0 where the ink goes on).
  std::vector<uint32_t> width(n, 0);
  std::vector<uint32_t> read;
  // The first and last entries are skipped because the slash test below looks at both neighbours.
  for (size_t j = 1; j + 1 < n; ++j) {
    if (seq.indices[j] != space.index) continue;
    const double c = (static_cast<double>(seq.steps[j]) + 0.5) * columns_per_step;
    for (const InkGap& gap : ink.gaps)
      if (c >= gap.begin - reach && c <= gap.end + reach) width[j] = std::max(width[j], gap.end - gap.begin);
    read.push_back(width[j]);
  }
  if (read.empty()) return;
  std::sort(read.begin(), read.end());
  const size_t m = read.size();
  // A space beside a slash must lie in a gap of at least 0.7 of the median over all inner spaces,
  // including those with width 0. Widths 4, 10 and 12 give a limit of 7, so the 4 can go. A lone
  // space is its own median and stays.
  const double least = 0.7 * (m % 2 ? read[m / 2] : (read[m / 2 - 1] + read[m / 2]) / 2.0);
  // Classes past the dictionary have no token to look up, so the index is checked first.
  auto slash = [&](size_t j) { return seq.indices[j] < dictionary.size() && dictionary.token(seq.indices[j]) == "/"; };
  std::vector<bool> gone(n, false);
  bool any = false;
  for (size_t j = 1; j + 1 < n; ++j)
    if (seq.indices[j] == space.index && (slash(j - 1) || slash(j + 1)) && width[j] < least) gone[j] = any = true;
  if (any) drop_entries(seq, gone, dictionary, unknown_token, probability);
}

void drop_list_mark(ctc::DecodedSequence& seq, const LineInk& ink, double columns_per_step, const SpaceClass& space,
                    const dictionary::RecDictionary& dictionary, const std::optional<std::string>& unknown_token,
                    const ClassProbability& probability) {
  const size_t n = std::min(seq.indices.size(), seq.steps.size());
  if (n < 2 || seq.indices[0] >= dictionary.size()) return;
  const std::optional<char32_t> mark = sole_char(dictionary.token(seq.indices[0]));
  if (!mark || kListMarks.find(*mark) == std::u32string_view::npos) return;
  // The mark counts as parted from the text if a space follows it directly, or if a gap centred
  // between the first two characters is at least a quarter of the ink's height: 10 columns for ink
  // 40 high.
  bool parted = seq.indices[1] == space.index;
  const double from = (static_cast<double>(seq.steps[0]) + 0.5) * columns_per_step;
  const double to = (static_cast<double>(seq.steps[1]) + 0.5) * columns_per_step;
  for (const InkGap& gap : ink.gaps) {
    const double mid = (gap.begin + gap.end) / 2.0;
    parted = parted || (mid > from && mid < to && gap.end - gap.begin >= 0.25 * ink.height);
  }
  if (!parted) return;
  std::vector<bool> gone(n, false);
  // Only the mark goes. A space read after it becomes the line's first entry, which trim_spaces
  // removes if it runs afterwards.
  gone[0] = true;
  drop_entries(seq, gone, dictionary, unknown_token, probability);
}

void restore_spaces(ctc::DecodedSequence& seq, const LineInk& ink, size_t steps,
                    const SpaceProbability& space_probability, double columns_per_step, const SpaceClass& space, const dictionary::RecDictionary& dictionary,
                    const std::optional<std::string>& unknown_token) {
  const size_t n = seq.indices.size();
  if (n < 2 || ink.height == 0 || ink.gaps.empty() || seq.steps.size() != n || !(columns_per_step > 0.0)) return;
  auto token = [&](size_t index) { return dictionary.written(index, unknown_token); };
  auto centre = [&](size_t step) { return (static_cast<double>(step) + 0.5) * columns_per_step; };
  const double reach = columns_per_step / 2;  // a step counts as inside a gap when its centre is this close

  struct Candidate {
    size_t before;  // the space goes before this character
    uint32_t width;
  };
  std::vector<Candidate> candidates;
  std::vector<uint32_t> read_widths;  // gaps where the model read a space itself
  for (const InkGap& gap : ink.gaps) {
    const double lo = gap.begin - reach, hi = gap.end + reach, mid = (gap.begin + gap.end) / 2.0;
    // k becomes the first character centred at or past the gap's middle, so the gap lies between k
    // - 1 and k. Gaps before the first or after the last character are skipped.
    size_t k = 0;
    while (k < n && centre(seq.steps[k]) < mid) ++k;
    if (k == 0 || k == n) continue;
    // A gap counts as already read when a neighbouring entry is a space or a space's step falls
    // within the gap's reach. It then adds no space but its width helps set the limit below.
    bool read = seq.indices[k - 1] == space.index || seq.indices[k] == space.index;
    for (size_t j = 0; j < n && !read; ++j) {
      const double c = centre(seq.steps[j]);
      read = seq.indices[j] == space.index && c >= lo && c <= hi;
    }
    if (read) {
      read_widths.push_back(gap.end - gap.begin);
      continue;
    }
    const std::optional<char32_t> left = sole_char(token(seq.indices[k - 1]));
    if (!may_part(left, sole_char(token(seq.indices[k])))) continue;
    // Reading left is valid here because may_part has already refused an empty one.
    if (k == 1 && !word_char(*left)) continue;  // a mark that opens the line ends no word
    float likely = 0.0f;
    // This solves centre(t) >= lo for the first step. At 8 columns per step, gap {20, 30} gives lo
    // = 16 and hi = 34, so 16 / 8 - 0.5 = 1.5 rounds up to 2, and steps 2 and 3, centred at 20 and
    // 28, are examined.
    const double first = std::max(0.0, std::ceil(lo / columns_per_step - 0.5));
    for (size_t t = static_cast<size_t>(first); t < steps && centre(t) <= hi; ++t)
      likely = std::max(likely, space_probability(t));
    // Width alone is not enough: the model must have given the space at least 2% at some step in
    // the gap.
    if (likely >= 0.02f) candidates.push_back({k, gap.end - gap.begin});
  }
  if (candidates.empty()) return;

  double least = 0.25 * ink.height;
  if (!read_widths.empty()) {
    std::sort(read_widths.begin(), read_widths.end());
    const size_t m = read_widths.size();
    const double median = m % 2 ? read_widths[m / 2] : (read_widths[m / 2 - 1] + read_widths[m / 2]) / 2.0;
    // Spaces the model read itself set the scale for the line. For ink 40 high and read widths 8,
    // 12 and 20, the limit is max(8, 0.7 · 12) = 8.4; without them it would be 10.
    least = std::max(0.2 * ink.height, 0.7 * median);
  }
  // One flag per character means that two gaps falling before the same character add only one
  // space.
  std::vector<bool> part(n, false);
  bool any = false;
  for (const Candidate& c : candidates) {
    if (c.width < least) continue;
    part[c.before] = true;
    any = true;
  }
  if (!any) return;

  ctc::DecodedSequence out;
  // The confidence is carried over as it was; added spaces do not enter the mean.
  out.confidence = seq.confidence;
  out.unknown_count = seq.unknown_count;
  for (size_t j = 0; j < n; ++j) {
    if (part[j]) {
      out.text += space.token;
      out.indices.push_back(space.index);
      // An added space borrows the step of the character after it, which keeps one step per index
      // and the steps in order.
      out.steps.push_back(seq.steps[j]);
      if (space.index >= dictionary.size()) ++out.unknown_count;
    }
    out.text += token(seq.indices[j]);
    out.indices.push_back(seq.indices[j]);
    out.steps.push_back(seq.steps[j]);
  }
  seq = std::move(out);
}

}  // namespace deltaread::spacing
