// The beam search against a plain prefix beam search keyed by label sequence.
#include "zeln/ctc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace zeln::ctc {
namespace {

using Labels = std::vector<uint32_t>;

struct Reference {
  Labels best;
  bool ambiguous = false;  // two candidates so close that rounding may order them either way
  int reformed = 0;        // prefixes kept again after leaving the beam while an extension stayed
};

// Prefix beam search in linear probabilities with one entry per label sequence.
Reference keyed_beam_search(const std::vector<float>& scores, size_t steps, size_t classes, size_t width) {
  struct Mass {
    double blank = 0, label = 0;
    double total() const { return blank + label; }
  };
  auto close = [](double a, double b) { return std::abs(a - b) <= 1e-3 * std::max(a, b); };
  Reference ref;
  std::map<Labels, Mass> beams{{Labels{}, Mass{1.0, 0.0}}};
  std::set<Labels> ever_kept{Labels{}};
  for (size_t t = 0; t < steps; ++t) {
    auto p = [&](size_t c) { return std::exp(static_cast<double>(scores[t * classes + c])); };
    std::map<Labels, Mass> next;
    for (const auto& [prefix, m] : beams) {
      next[prefix].blank += m.total() * p(0);
      if (!prefix.empty()) next[prefix].label += m.label * p(prefix.back());
      for (uint32_t c = 1; c < classes; ++c) {
        Labels longer = prefix;
        longer.push_back(c);
        next[longer].label += (!prefix.empty() && prefix.back() == c ? m.blank : m.total()) * p(c);
      }
    }
    std::vector<std::pair<Labels, Mass>> ranked(next.begin(), next.end());
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.second.total() > b.second.total(); });
    if (ranked.size() > width) {
      if (close(ranked[width - 1].second.total(), ranked[width].second.total())) ref.ambiguous = true;
      ranked.resize(width);
    }
    std::map<Labels, Mass> kept(ranked.begin(), ranked.end());
    for (const auto& [prefix, m] : kept) {
      if (beams.contains(prefix) || !ever_kept.contains(prefix)) continue;
      for (const auto& [other, n] : kept)
        if (other.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), other.begin())) {
          ++ref.reformed;
          break;
        }
    }
    for (const auto& [prefix, m] : kept) ever_kept.insert(prefix);
    beams = std::move(kept);
  }
  std::vector<std::pair<Labels, Mass>> final(beams.begin(), beams.end());
  std::stable_sort(final.begin(), final.end(),
                   [](const auto& a, const auto& b) { return a.second.total() > b.second.total(); });
  ref.best = final.front().first;
  if (final.size() > 1 && close(final[0].second.total(), final[1].second.total())) ref.ambiguous = true;
  return ref;
}

// Scores from probabilities given in twentieths, three classes (blank, 1, 2) per step.
std::vector<float> twentieths(const std::vector<std::array<int, 3>>& steps) {
  std::vector<float> scores;
  for (const auto& step : steps)
    for (int p : step) scores.push_back(std::log(static_cast<float>(p) / 20.0f));
  return scores;
}

TEST(CtcBeam, APrefixFormedAgainMergesWithItsSurvivingExtensions) {
  // In each case a prefix leaves the beam of two while an extension of it stays, and is formed
  // again from its own prefix a step later: its extensions must be the surviving candidates,
  // not second slots of the same labelling that split its probability.
  const struct {
    std::vector<std::array<int, 3>> steps;
    Labels best;
  } cases[] = {
      {{{2, 15, 3}, {7, 4, 9}, {6, 12, 2}, {1, 11, 8}, {8, 3, 9}}, {1, 2, 1}},
      {{{3, 13, 4}, {7, 5, 8}, {4, 15, 1}, {1, 10, 9}, {14, 1, 5}, {9, 5, 6}}, {1, 2, 1}},
      {{{7, 5, 8}, {1, 12, 7}, {7, 4, 9}, {6, 2, 12}, {6, 9, 5}, {14, 2, 4}, {13, 5, 2}}, {2, 1, 2}},
  };
  for (const auto& c : cases) {
    const std::vector<float> scores = twentieths(c.steps);
    const Reference ref = keyed_beam_search(scores, c.steps.size(), 3, 2);
    ASSERT_FALSE(ref.ambiguous);
    EXPECT_GE(ref.reformed, 1);
    EXPECT_EQ(ref.best, c.best);
    Labels got;
    for (const DecodeStep& s : beam_decode(scores, c.steps.size(), 3, 2)) got.push_back(s.label);
    EXPECT_EQ(got, c.best) << c.steps.size() << " steps";
  }
}

TEST(CtcBeam, OneCandidatePerLabellingAsAKeyedSearch) {
  // Few classes and narrow beams, so that prefixes often leave the beam while an extension of
  // theirs stays, and are formed again later from their own prefix.
  std::mt19937 rng(29);
  std::normal_distribution<float> logit(0.0f, 1.5f);
  int compared = 0, reformed = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const size_t steps = 4 + rng() % 12, classes = 3 + rng() % 2, width = 2 + rng() % 3;
    std::vector<float> scores(steps * classes);
    for (size_t t = 0; t < steps; ++t) {
      float* row = scores.data() + t * classes;
      double sum = 0;
      for (size_t c = 0; c < classes; ++c) sum += std::exp(row[c] = logit(rng));
      for (size_t c = 0; c < classes; ++c) row[c] -= static_cast<float>(std::log(sum));
    }
    const Reference ref = keyed_beam_search(scores, steps, classes, width);
    if (ref.ambiguous) continue;
    ++compared;
    reformed += ref.reformed > 0;
    Labels got;
    for (const DecodeStep& s : beam_decode(scores, steps, classes, static_cast<uint32_t>(width))) got.push_back(s.label);
    EXPECT_EQ(got, ref.best) << "trial " << trial << ", " << steps << " steps, " << classes << " classes, width "
                             << width;
  }
  EXPECT_GE(compared, 300);
  EXPECT_GE(reformed, 20) << reformed;  // the cases the keying is for are among them
}

}  // namespace
}  // namespace zeln::ctc
