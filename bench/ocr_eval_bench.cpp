// The three local engines on the evaluation pages in bench/zeln-eval/, through the OCR service as
// the page calls it (`ocr_image` with engine "zeln", "paddleocr" and "tesseract"), in one run:
// per page and per category, the character error rate, the word error and the time per page.
//
//   glyphtide-ocr-eval-bench [--set DIR] [--resources DIR] [--engines LIST] [--show NAME]
//                            [--texts DIR] [--only NAME]
//
// --engines takes a comma-separated list (default "zeln,paddleocr,tesseract"); --show prints one
// page's texts; --texts writes every page's text to DIR/<engine>/<name>.txt; --only runs one page.
// The set's manifest.tsv lists "name<TAB>category"; each name has a .png page (a .jpg for scans
// and photographs) and a .txt text.
//
// Character error: edit distance over code points with white space folded to single blanks,
// summed over a category's pages and divided by its characters. Word error: 1 - (words found in
// both texts, counted as multisets) / (the larger word count), summed the same way; it is blind
// to reading order and a lost space costs two words. PaddleOCR's regions are joined by newlines.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "ocr/manager.hpp"
#include "scoring.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// The Paddle pipeline answers with a JSON array of regions; every other engine with plain text,
// Tesseract with the page's own words for nothing found.
std::string plain_text(const std::string& engine, const std::string& answer) {
  if (answer == "(No text detected in image)") return "";
  if (engine != "paddleocr") return answer;
  auto items = nlohmann::json::parse(answer, nullptr, false);
  if (!items.is_array()) return answer;
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += '\n';
    out += item.value("text", "");
  }
  return out;
}

struct Score {
  size_t char_errors = 0, chars = 0, word_misses = 0, words = 0;
  double ms = 0;
  int pages = 0;
  void add(const Score& o) {
    char_errors += o.char_errors, chars += o.chars, word_misses += o.word_misses, words += o.words;
    ms += o.ms, pages += o.pages;
  }
  double cer() const { return chars ? 100.0 * char_errors / chars : 100.0 * char_errors; }
  double wer() const { return words ? 100.0 * word_misses / words : 0.0; }
};

Score score(const std::string& truth, const std::string& got, double ms) {
  Score s;
  const auto want = bench::code_points(bench::normalise(truth));
  s.char_errors = bench::edit_distance(want, bench::code_points(bench::normalise(got)));
  s.chars = want.size();
  const auto [common, larger] = bench::word_overlap(truth, got);
  s.word_misses = larger - common;
  s.words = larger;
  s.ms = ms;
  s.pages = 1;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  util::restart_with_memory_settings(argv);  // as the application does
  // The service's diagnostic lines go to standard output; the tables go to what it was before
  // them, and the diagnostics to standard error.
  std::fflush(stdout);
  FILE* out = fdopen(::dup(STDOUT_FILENO), "w");
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  std::setvbuf(out, nullptr, _IOLBF, 0);
  fs::path set = fs::path(GLYPHTIDE_SOURCE_DIR) / "bench" / "zeln-eval";
  fs::path resources = fs::path(GLYPHTIDE_SOURCE_DIR) / "resources";
  std::string show, only, engine_list = "zeln,paddleocr,tesseract";
  fs::path texts;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--set")) set = argv[i + 1];
    if (!std::strcmp(argv[i], "--resources")) resources = argv[i + 1];
    if (!std::strcmp(argv[i], "--engines")) engine_list = argv[i + 1];
    if (!std::strcmp(argv[i], "--show")) show = argv[i + 1];
    if (!std::strcmp(argv[i], "--only")) only = argv[i + 1];
    if (!std::strcmp(argv[i], "--texts")) texts = argv[i + 1];
  }
  const std::vector<std::string> engines = split(engine_list, ',');
  if (engines.empty()) {
    std::fprintf(stderr, "no engines given\n");
    return 2;
  }
  ocr::OcrManager manager;
  if (auto ok = manager.init(resources, [](const std::string&, const nlohmann::json&) {}); !ok) {
    std::fprintf(stderr, "initialisation failed: %s\n", ok.error().c_str());
    return 1;
  }
  // PaddleOCR warms up on the service's thread after init; a request that fails at once (a
  // picture that does not exist) waits for that, so the first page is timed on its own, as in
  // the application, where the warm-up is over long before anyone picks a picture.
  (void)manager.ocr_image((set / "no-such-page.png").string(), "zeln", std::nullopt, std::nullopt);

  std::map<std::string, std::map<std::string, Score>> totals;  // category -> engine -> score
  std::vector<std::string> order;
  std::fprintf(out, "%-26s %-9s", "page", "category");
  for (const auto& e : engines) std::fprintf(out, " | %-9s %6s %6s %7s", e.c_str(), "CER%", "word%", "ms");
  std::fprintf(out, "\n");
  std::ifstream manifest(set / "manifest.tsv");
  for (std::string name, category; manifest >> name >> category;) {
    if (!only.empty() && name != only) continue;
    fs::path picture = set / (name + ".png");
    if (!fs::exists(picture)) picture = set / (name + ".jpg");
    const std::string truth = read_file(set / (name + ".txt"));
    if (!totals.count(category)) order.push_back(category);
    std::fprintf(out, "%-26s %-9s", name.c_str(), category.c_str());
    for (const auto& engine : engines) {
      const auto t0 = std::chrono::steady_clock::now();
      auto answer = manager.ocr_image(picture.string(), engine, std::nullopt, std::nullopt);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (!answer) {
        std::fprintf(stderr, "\n%s with %s: %s\n", name.c_str(), engine.c_str(), answer.error().c_str());
        return 1;
      }
      const std::string text = plain_text(engine, *answer);
      const Score s = score(truth, text, ms);
      totals[category][engine].add(s);
      std::fprintf(out, " | %-9s %6.2f %6.2f %7.0f", "", s.cer(), s.wer(), ms);
      if (name == show) std::fprintf(out, "\n--- %s\n%s\n---\n", engine.c_str(), text.c_str());
      if (!texts.empty()) {
        fs::create_directories(texts / engine);
        std::ofstream(texts / engine / (name + ".txt"), std::ios::binary) << text;
      }
    }
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "\n%-9s", "category");
  for (const auto& e : engines) std::fprintf(out, " | %-9s %6s %6s %8s", e.c_str(), "CER%", "word%", "ms/page");
  std::fprintf(out, "\n");
  std::map<std::string, Score> all;
  auto row = [&](const std::string& label, const std::map<std::string, Score>& by_engine) {
    std::fprintf(out, "%-9s", label.c_str());
    for (const auto& e : engines) {
      const auto it = by_engine.find(e);
      const Score s = it == by_engine.end() ? Score{} : it->second;
      std::fprintf(out, " | %-9s %6.2f %6.2f %8.0f", "", s.cer(), s.wer(), s.pages ? s.ms / s.pages : 0.0);
    }
    std::fprintf(out, "\n");
  };
  for (const auto& c : order) {
    row(c, totals[c]);
    for (const auto& [e, s] : totals[c]) all[e].add(s);
  }
  row("all", all);
  return 0;
}
