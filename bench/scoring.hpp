// Scoring shared by the benchmarks: character and word error against a known text, and one run of
// Tesseract's command-line program on a picture.
#pragma once

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "util/process.hpp"

namespace bench {

// Scores recognised text against a known text and times a Tesseract run. For the character rate,
// cer() passes both texts through normalise(), code_points() and edit_distance() in that order, so
// the amount of white space costs nothing and a wrong multi-byte letter counts as one error, not
// several. word_overlap() normalises for itself and ignores word order. run_tesseract() returns
// the raw output, so a caller normalises it before comparing.
inline std::u32string code_points(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // The shift strips the length bits from the lead byte: C3 A9 has length 2, so C3 & 1F = 3,
    // then 3 << 6 | 29 gives E9.
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Blanks for "[UNK]", runs of white space collapsed, ends trimmed.
inline std::string normalise(std::string s) {
  for (size_t at; (at = s.find("[UNK]")) != std::string::npos;) s.replace(at, 5, " ");
  std::string out;
  bool space = false;
  for (char ch : s) {
    if (ch == ' ' || ch == '\n' || ch == '\t' || ch == '\r' || ch == '\f') {
      // A blank is only remembered here and written before the next visible character, so leading
      // and trailing ones vanish.
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += ch;
  }
  return out;
}

inline size_t edit_distance(const std::u32string& a, const std::u32string& b) {
  // Two rows are enough: prev[j] holds the distance from the first i - 1 characters of a to the
  // first j of b.
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

// Words found in both texts, counted as multisets, and the larger of the two word counts.
inline std::pair<size_t, size_t> word_overlap(const std::string& truth, const std::string& got) {
  auto words = [](const std::string& text) {
    std::map<std::string, size_t> counts;
    size_t n = 0;
    std::string w;
    // The added blank flushes the last word.
    for (char ch : normalise(text) + ' ') {
      if (ch != ' ') {
        w += ch;
      } else if (!w.empty()) {
        ++counts[w], ++n;
        w.clear();
      }
    }
    return std::pair{counts, n};
  };
  const auto [a, na] = words(truth);
  const auto [b, nb] = words(got);
  size_t common = 0;
  // "a a b" against "a b b" shares min(2, 1) + min(1, 2) = 2 words.
  for (const auto& [w, k] : a)
    if (auto it = b.find(w); it != b.end()) common += std::min(k, it->second);
  return {common, std::max(na, nb)};
}

inline double cer(const std::string& truth, const std::string& got) {
  auto t = code_points(normalise(truth)), g = code_points(normalise(got));
  // Extra text can push the rate above 1: "ab" read as "abcde" gives 3 / 2.
  return t.empty() ? 0.0 : static_cast<double>(edit_distance(t, g)) / static_cast<double>(t.size());
}


struct TesseractRun {
  std::string text;
  double ms = 0;
};

// `tesseract FILE stdout -l eng`, with OMP_THREAD_LIMIT when `threads` > 0.
inline std::expected<TesseractRun, std::string> run_tesseract(const std::string& file, int threads) {
  std::vector<util::EnvPair> env;
  if (threads > 0) env.push_back({"OMP_THREAD_LIMIT", std::to_string(threads)});
  // The time includes starting the process.
  const auto t0 = std::chrono::steady_clock::now();
  auto run = util::run_command_streaming("tesseract", {file, "stdout", "-l", "eng"}, env, [](const std::string&) {});
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (!run) return std::unexpected(run.error());
  if (!run->status.success()) return std::unexpected("tesseract failed on " + file);
  return TesseractRun{run->stdout_bytes, ms};
}

}  // namespace bench
