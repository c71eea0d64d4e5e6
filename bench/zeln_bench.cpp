// The simple engine on the evaluation pages in bench/zeln-eval/, through the OCR service as the
// page calls it (`ocr_image` with engine "zeln"), beside Tesseract's command-line program on the
// same pages: character error rate per page and per category, and time per page.
//
//   glyphtide-zeln-bench [--set DIR] [--resources DIR] [--show NAME] [--texts DIR]
//
// --show prints one page's text; --texts writes every page's text to DIR/<name>.txt, for
// looking at what went wrong where.
// The set's manifest.tsv lists "name<TAB>category"; each name has a .png page (a .jpg for scans)
// and a .txt text. A category's error rate sums edit distances over its pages and divides by its
// characters; its time ratio is our time per page over Tesseract's, measured in the same run.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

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

struct Totals {
  size_t ours = 0, tess = 0, chars = 0;
  double ours_ms = 0, tess_ms = 0;
  int pages = 0;
};

}  // namespace

int main(int argc, char** argv) {
  util::restart_with_memory_settings(argv);  // as the application does
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  fs::path set = fs::path(GLYPHTIDE_SOURCE_DIR) / "bench" / "zeln-eval";
  fs::path resources = fs::path(GLYPHTIDE_SOURCE_DIR) / "resources";
  std::string show;
  fs::path texts;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--set")) set = argv[i + 1];
    if (!std::strcmp(argv[i], "--resources")) resources = argv[i + 1];
    if (!std::strcmp(argv[i], "--show")) show = argv[i + 1];
    if (!std::strcmp(argv[i], "--texts")) texts = argv[i + 1];
  }
  if (!texts.empty()) fs::create_directories(texts);
  ocr::OcrManager manager;
  // The Paddle models may be missing; the simple engine is built first either way.
  (void)manager.init(resources, [](const std::string&, const nlohmann::json&) {});
  // PaddleOCR warms up on the service's thread after init; a request that fails at once (a
  // picture that does not exist) waits for that, so the first page is timed on its own, as in
  // the application, where the warm-up is over long before anyone picks a picture.
  (void)manager.ocr_image((set / "no-such-page.png").string(), "zeln", std::nullopt, std::nullopt);

  std::map<std::string, Totals> totals;
  std::vector<std::string> order;
  std::printf("%-26s %-9s %9s %9s %9s %9s\n", "page", "category", "ours CER", "tess CER", "ours ms", "tess ms");
  std::ifstream manifest(set / "manifest.tsv");
  for (std::string name, category; manifest >> name >> category;) {
    fs::path png = set / (name + ".png");
    if (!fs::exists(png)) png = set / (name + ".jpg");
    const std::string truth = read_file(set / (name + ".txt"));
    const auto t0 = std::chrono::steady_clock::now();
    auto text = manager.ocr_image(png.string(), "zeln", std::nullopt, std::nullopt);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!text) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), text.error().c_str());
      return 1;
    }
    auto tess = bench::run_tesseract(png.string(), 0);
    if (!tess) {
      std::fprintf(stderr, "%s\n", tess.error().c_str());
      return 1;
    }
    const auto want = bench::code_points(bench::normalise(truth));
    const size_t ours = bench::edit_distance(want, bench::code_points(bench::normalise(*text)));
    const size_t theirs = bench::edit_distance(want, bench::code_points(bench::normalise(tess->text)));
    auto rate = [&](size_t d) { return want.empty() ? static_cast<double>(d) : static_cast<double>(d) / want.size(); };
    std::printf("%-26s %-9s %8.2f%% %8.2f%% %9.0f %9.0f\n", name.c_str(), category.c_str(), 100 * rate(ours),
                100 * rate(theirs), ms, tess->ms);
    if (name == show) std::printf("---\n%s\n---\n", text->c_str());
    if (!texts.empty()) std::ofstream(texts / (name + ".txt"), std::ios::binary) << *text;
    if (!totals.count(category)) order.push_back(category);
    Totals& t = totals[category];
    t.ours += ours, t.tess += theirs, t.chars += want.size(), t.ours_ms += ms, t.tess_ms += tess->ms, ++t.pages;
  }
  std::printf("\n%-9s %9s %9s %12s %12s %10s\n", "category", "ours CER", "tess CER", "ours ms/page", "tess ms/page",
              "time ratio");
  for (const auto& c : order) {
    const Totals& t = totals[c];
    const double chars = static_cast<double>(std::max<size_t>(t.chars, 1));
    std::printf("%-9s %8.2f%% %8.2f%% %12.0f %12.0f %10.2f\n", c.c_str(), 100 * t.ours / chars, 100 * t.tess / chars,
                t.ours_ms / t.pages, t.tess_ms / t.pages, t.ours_ms / std::max(t.tess_ms, 1e-9));
  }
  return 0;
}
