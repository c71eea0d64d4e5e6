// The Paddle pipeline on rendered pages beside Tesseract's command-line program on the same
// pages: time per page and character error rate of both, and their ratios, from one run.
//
//   glyphtide-paddle-bench [--pages N] [--threads N] [--models DIR] [--keep DIR]
//
// --threads limits both sides alike (our kernels, and Tesseract through OMP_THREAD_LIMIT);
// the default 0 lets both use every core.
//
// Pages are drawn with ImageMagick's `convert` from a fixed English text in several fonts and
// sizes, in one and two columns. Recognised regions come back in detection order; for scoring
// they are put into reading order (by column, then top to bottom), and "[UNK]" counts as a blank,
// as the page shows it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "deltaread/engine.hpp"
#include "imaging/imaging.hpp"
#include "nn/nn.hpp"
#include "util/process.hpp"
#include "scoring.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Where the literal breaks its lines does not matter, because words_of splits on white space and
// wrap lays the words out afresh for each page. The text is plain ASCII, so wrap can take a byte
// count for a character count.
const char* kText =
    "The harbour office opens at half past eight on weekdays and closes at noon on Saturday. "
    "Ferries to the northern islands leave every ninety minutes; the last boat departs at 21:40. "
    "Tickets cost 14.50 for adults and 7.25 for children under twelve, with a discount of 10% for "
    "groups of more than six travellers. Bicycles travel free of charge, but cars must be booked at "
    "least two days in advance. During the winter months the timetable changes and some crossings "
    "are cancelled when the wind is stronger than force seven. Passengers are asked to arrive "
    "fifteen minutes before departure and to keep their receipts until the end of the journey. "
    "Lost property is kept at the information desk for thirty days. For questions about freight, "
    "write to the cargo department or call extension 4417 between nine and five. The cafe on the "
    "upper deck serves coffee, tea, soup and fresh sandwiches; card payments are accepted on all "
    "routes. Dogs are welcome on the outer decks if they are kept on a lead. Invoice number 2024-0815 "
    "was paid in full on the third of March, and the balance of the account is now zero. "
    "Please check the notice board near the gate for repairs to the pier, which may move the "
    "boarding point to the east quay from the first of June until the end of August.";

// The name appears only in the page label; the file is what convert receives and what main checks
// for before drawing.
struct Font {
  const char* name;
  const char* file;
};
const Font kFonts[] = {
    {"DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
    {"DejaVu Serif", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"},
    {"Tinos", "/usr/share/fonts/truetype/croscore/Tinos-Regular.ttf"},
    {"Arimo", "/usr/share/fonts/truetype/croscore/Arimo-Regular.ttf"},
    {"Cousine", "/usr/share/fonts/truetype/croscore/Cousine-Regular.ttf"},
    {"Carlito", "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf"},
};
// main picks the size with i / 2, the columns with i % 2 and the font with i % 6, so the choice
// repeats every six indices: pages 0 and 6 are both DejaVu Sans, 18 px, one column, and differ
// only in where the text starts.
const int kSizes[] = {18, 24, 32};

// render fills this in, and reading_order later needs the same width and column count to assign
// regions to columns.
struct Page {
  fs::path file;
  std::string label;
  int columns;
  uint32_t width, height;
  std::string truth;  // lines in reading order, joined by blanks
};

// Splits at any run of white space, so no word is empty or contains a blank.
std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Greedy wrap by an estimated glyph width (0.6 em, wide enough for the monospaced face).
std::vector<std::string> wrap(const std::vector<std::string>& words, size_t& next, int max_chars, size_t max_lines) {
  // next belongs to the caller and moves past each word placed, so a second call carries on where
  // the first stopped. With max_chars 47 the text's first line ends at "half past eight on" (46
  // characters), because "weekdays" would bring it to 55.
  std::vector<std::string> lines;
  std::string line;
  while (next < words.size() && lines.size() < max_lines) {
    const std::string& w = words[next];
    // The word is not consumed here; the next turn tries it on an empty line. An empty line takes
    // any word, even one longer than max_chars, so the loop always moves forward.
    if (!line.empty() && static_cast<int>(line.size() + 1 + w.size()) > max_chars) {
      lines.push_back(line);
      line.clear();
      continue;
    }
    line += (line.empty() ? "" : " ") + w;
    ++next;
  }
  // Reached with text in line only when the words ran out. When max_lines ended the loop, line had
  // just been cleared, so no word is counted as placed without being returned.
  if (!line.empty() && lines.size() < max_lines) lines.push_back(line);
  return lines;
}

// Lays out one A4-shaped page, draws it with a single convert command and records the same lines
// as the truth. The index names the file and shifts the text, so it must be unique within a run.
std::expected<Page, std::string> render(const fs::path& dir, const Font& font, int size, int columns, int index) {
  const uint32_t width = 1240, height = 1754, margin = 80, gap = 60;
  // One column is 1240 - 160 = 1080 pixels wide; two columns are (1080 - 60) / 2 = 510 each.
  const int col_width = static_cast<int>((width - 2 * margin - (columns - 1) * gap) / columns);
  const int line_height = size * 17 / 10;
  // Sizes 18, 24 and 32 give line heights of 30, 40 and 54 pixels and room for 53, 39 and 29
  // lines. The cap of 30 lines further down therefore applies to the two smaller sizes.
  const size_t lines_per_col = static_cast<size_t>((height - 2 * margin) / line_height);
  auto words = words_of(kText);
  // Shift the text per page so that pages differ.
  std::rotate(words.begin(), words.begin() + (index * 17) % words.size(), words.end());
  words.insert(words.end(), words.begin(), words.end());
  // Shared by all columns, so the second column continues the text of the first.
  size_t next = 0;

  Page page;
  page.file = dir / ("page-" + std::to_string(index) + ".png");
  page.label = std::string(font.name) + " " + std::to_string(size) + "px, " + std::to_string(columns) + " col";
  page.columns = columns;
  page.width = width;
  page.height = height;
  std::vector<std::string> args = {"-size", std::to_string(width) + "x" + std::to_string(height), "xc:white",
                                   "-font", font.file, "-pointsize", std::to_string(size), "-fill", "black"};
  for (int c = 0; c < columns; ++c) {
    auto lines = wrap(words, next, static_cast<int>(col_width / (0.6 * size)), std::min<size_t>(lines_per_col, 30));
    for (size_t i = 0; i < lines.size(); ++i) {
      const int x = static_cast<int>(margin) + c * (col_width + static_cast<int>(gap));
      // The offset is the text's baseline, hence i + 1: at 18 px the first line sits at y = 80 +
      // 30 = 110. A second column starts at x = 80 + 510 + 60 = 650.
      const int y = static_cast<int>(margin) + static_cast<int>(i + 1) * line_height;
      args.insert(args.end(), {"-annotate", "+" + std::to_string(x) + "+" + std::to_string(y), lines[i]});
      // Lines are added column by column, the order that reading_order restores for the recognised
      // text.
      page.truth += (page.truth.empty() ? "" : " ") + lines[i];
    }
  }
  args.insert(args.end(), {"-depth", "8", "-type", "Grayscale", "-strip", page.file.string()});
  // Two failures are told apart: the command could not be run, or convert ran and reported an
  // error, in which case its own message is passed on.
  auto run = util::run_command("convert", args);
  if (!run) return std::unexpected(run.error());
  if (!run->status.success()) return std::unexpected("convert failed: " + run->stderr_bytes);
  return page;
}

// Takes the results by value so that each text can be moved out. Regions are joined by newlines in
// reading order.
std::string reading_order(std::vector<deltaread::engine::OcrResult> results, const Page& page) {
  struct Item {
    int column;
    double top, left;
    std::string text;
  };
  std::vector<Item> items;
  for (auto& r : results) {
    // The start values lie outside any page, so the first point replaces them. A polygon without
    // points keeps them and lands at the bottom of column 0.
    double x0 = 1e18, x1 = -1e18, y0 = 1e18;
    for (auto p : r.polygon.exterior) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y);
    // The region's centre decides, so a box slightly over the gap keeps its column. With two
    // columns each half is 620 pixels: a box from 650 to 1160 has its centre at 905, and 905 / 620
    // truncates to column 1.
    const int column = page.columns == 1 ? 0 : static_cast<int>((x0 + x1) / 2 / (page.width / page.columns));
    items.push_back({column, y0, x0, std::move(r.text)});
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.column != b.column) return a.column < b.column;
    if (std::abs(a.top - b.top) > 8) return a.top < b.top;
    return a.left < b.left;
  });
  std::string out;
  for (auto& i : items) out += (out.empty() ? "" : "\n") + i.text;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  util::restart_with_memory_settings(argv);  // as the application does
  // Line buffering shows each page's row as soon as it is done, even when the output goes to a
  // pipe or file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  size_t pages_wanted = 12;
  fs::path models = fs::path(GLYPHTIDE_SOURCE_DIR) / "resources" / "models" / "paddle";
  std::optional<fs::path> keep;
  int threads = 0;
  // Options are read in pairs; a last option without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--pages")) pages_wanted = std::stoul(argv[i + 1]);
    if (!std::strcmp(argv[i], "--models")) models = argv[i + 1];
    if (!std::strcmp(argv[i], "--keep")) keep = argv[i + 1];
    if (!std::strcmp(argv[i], "--threads")) threads = std::stoi(argv[i + 1]);
  }
  nn::set_num_threads(threads);
  // The process id keeps the pages of simultaneous runs apart.
  const fs::path dir = keep ? *keep : fs::temp_directory_path() / ("paddle-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);

  std::vector<Page> pages;
  // The limit of 64 ends the loop when fonts are missing, since a skipped font uses up an index.
  // With only one of the six installed, at most 11 pages are drawn.
  for (size_t i = 0; pages.size() < pages_wanted && i < 64; ++i) {
    const Font& font = kFonts[i % std::size(kFonts)];
    if (!fs::exists(font.file)) continue;
    auto page = render(dir, font, kSizes[(i / 2) % std::size(kSizes)], 1 + static_cast<int>(i % 2), static_cast<int>(i));
    if (!page) {
      std::fprintf(stderr, "rendering failed: %s\n", page.error().c_str());
      return 1;
    }
    pages.push_back(std::move(*page));
  }

  auto engine = deltaread::engine::OcrEngineBuilder()
                    .det_model_path(models / "det.onnx")
                    .rec_model_path(models / "rec.onnx")
                    .dictionary_path(models / "ppocr_keys_v1.txt")
                    .build();
  if (!engine) {
    std::fprintf(stderr, "%s\n", engine.error().message.c_str());
    return 1;
  }
  // Warm-up: the detector's plan for the page size is prepared once.
  (void)engine->run_from_path(pages.front().file.string());

  double ours_time = 0, tess_time = 0, ours_err = 0, tess_err = 0;
  // Where our time goes: decoding, then the engine's stages.
  using M = deltaread::engine::OcrRunWithMetrics;
  // The order must match stage_names from its second entry on: decoding is timed here in main, so
  // stage k is read through kStages[k - 1].
  static constexpr M::Duration M::*kStages[] = {&M::det_preprocess, &M::det_inference, &M::det_postprocess,
                                                 &M::rec_preprocess, &M::rec_inference, &M::rec_postprocess};
  const char* stage_names[] = {"decode", "det prep", "det infer", "det post", "rec prep", "rec infer", "rec post"};
  double stages[std::size(stage_names)] = {};
  std::printf("%-28s %10s %10s %9s %9s\n", "page", "ours ms", "tess ms", "ours CER", "tess CER");
  for (const Page& page : pages) {
    auto t0 = Clock::now();
    auto picture = imaging::decode_file(page.file.string());
    if (!picture) {
      std::fprintf(stderr, "%s: %s\n", page.label.c_str(), picture.error().c_str());
      return 1;
    }
    const double decode_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    auto run = engine->run_with_metrics_from_image_impl(*picture);
    // Measured from t0, so it includes decoding as well as recognition, but not the sorting, file
    // writing and scoring below.
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!run) {
      std::fprintf(stderr, "%s: %s\n", page.label.c_str(), run.error().message.c_str());
      return 1;
    }
    stages[0] += decode_ms;
    for (size_t k = 1; k < std::size(stages); ++k)
      stages[k] += std::chrono::duration<double, std::milli>((*run).*kStages[k - 1]).count();
    // Moves the results out of run, so the stage times are read before this.
    const std::string text = reading_order(std::move(run->results), page);
    if (keep) {
      std::ofstream(dir / (page.file.stem().string() + ".ours.txt")) << text << "\n";
      std::ofstream(dir / (page.file.stem().string() + ".truth.txt")) << page.truth << "\n";
    }
    const double our_cer = bench::cer(page.truth, text);
    auto tess = bench::run_tesseract(page.file.string(), threads);
    if (!tess) {
      std::fprintf(stderr, "%s: %s\n", page.label.c_str(), tess.error().c_str());
      return 1;
    }
    const double tms = tess->ms, tess_cer = bench::cer(page.truth, tess->text);
    std::printf("%-28s %10.1f %10.1f %8.2f%% %8.2f%%\n", page.label.c_str(), ms, tms, 100 * our_cer, 100 * tess_cer);
    // Error rates are summed per page, so the mean gives each page equal weight whatever its
    // length.
    ours_time += ms, tess_time += tms, ours_err += our_cer, tess_err += tess_cer;
  }
  const double n = static_cast<double>(pages.size());
  std::printf("\n%zu pages: ours %.1f ms/page, tesseract %.1f ms/page, time ratio ours/tesseract %.3f\n", pages.size(),
              ours_time / n, tess_time / n, ours_time / tess_time);
  // With no Tesseract errors the ratio cannot be computed, so it prints "inf" if ours made some
  // and "1 (both 0)" otherwise. The temporary string behind c_str() lives until printf returns.
  std::printf("mean CER: ours %.2f%%, tesseract %.2f%%, CER ratio ours/tesseract %s\n", 100 * ours_err / n,
              100 * tess_err / n,
              tess_err > 0 ? std::to_string(ours_err / tess_err).c_str() : (ours_err > 0 ? "inf" : "1 (both 0)"));
  std::printf("ours per page:");
  for (size_t k = 0; k < std::size(stages); ++k) std::printf(" %s %.1f ms%s", stage_names[k], stages[k] / n, k + 1 < std::size(stages) ? "," : "\n");
  // A directory given with --keep stays, with the pages and the text files written beside them.
  if (!keep) fs::remove_all(dir);
  return 0;
}
