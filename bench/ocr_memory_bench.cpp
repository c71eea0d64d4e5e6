// Resident memory and page times of one in-process engine through the OCR service, as the page
// calls it (`ocr_image`), over several rounds of the same varied pictures.
//
//   glyphtide-ocr-memory-bench [--engine paddleocr|zeln] [--rounds N] [--resources DIR] [--keep DIR]
//                              [--pages] [--texts DIR]
//
// --pages prints every picture's time, peak and resident memory after it in the first round;
// --texts writes every picture's text of the first round to DIR/<picture>.txt, so that two
// builds can be compared for the same output.
//
// The 27 pictures: the 13 pages of bench/zeln-eval/ (A4 pages, a blank and a one-letter
// picture), 7 text strips and 7 screenshots drawn with ImageMagick's `convert`. Printed: resident
// memory after start and after initialisation, then per round the highest peak during a page
// (VmHWM, reset before each page through /proc/self/clear_refs), the resident memory after the
// round and the round's page times; at the end the first page's time beside its second run,
// and the load average.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ocr/manager.hpp"
#include "util/process.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// VmRSS or VmHWM of this process in MB.
double status_mb(const char* key) {
  std::ifstream f("/proc/self/status");
  for (std::string line; std::getline(f, line);)
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::strlen(key))) / 1024.0;
  return 0;
}

// Makes VmHWM start again from the current resident size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string load_average() {
  std::ifstream f("/proc/loadavg");
  std::string one;
  f >> one;
  return one;
}

const char* kWords[] = {"harbour", "office",  "opens",   "at",       "half",    "past",  "eight",  "ferries",
                        "leave",   "every",   "ninety",  "minutes",  "tickets", "cost",  "14.50",  "invoice",
                        "2024-0815", "paid",  "in",      "full",     "window",  "file",  "edit",   "settings",
                        "export",  "balance", "account", "quarterly", "report", "total", "€17.50", "Thursday"};

std::string words(size_t from, size_t count) {
  std::string s;
  for (size_t k = 0; k < count; ++k) s += (k ? " " : "") + std::string(kWords[(from + k * 5) % std::size(kWords)]);
  return s;
}

const char* kFonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                        "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
                        "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                        "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf"};

std::string font(size_t k) {
  for (size_t i = 0; i < std::size(kFonts); ++i)
    if (fs::exists(kFonts[(k + i) % std::size(kFonts)])) return kFonts[(k + i) % std::size(kFonts)];
  return "DejaVu-Sans";
}

std::expected<void, std::string> convert(std::vector<std::string> args) {
  auto run = util::run_command("convert", args);
  if (!run) return std::unexpected(run.error());
  if (!run->status.success()) return std::unexpected("convert failed: " + run->stderr_bytes);
  return {};
}

// One line of text on a plain background, from 300 to 2400 pixels wide.
std::expected<fs::path, std::string> strip(const fs::path& dir, int k) {
  const int sizes[] = {14, 18, 22, 28, 36, 44, 60};
  const int size = sizes[k % 7];
  const size_t count = static_cast<size_t>(3 + k * 3);
  const int width = std::min(2400, static_cast<int>(count) * size * 6 / 2 + 40), height = size * 2;
  fs::path file = dir / ("strip-" + std::to_string(k) + ".png");
  auto ok = convert({"-size", std::to_string(width) + "x" + std::to_string(height), k % 2 ? "xc:#fdf6e3" : "xc:white",
                     "-font", font(static_cast<size_t>(k)), "-pointsize", std::to_string(size), "-fill", "#222222",
                     "-annotate", "+12+" + std::to_string(size * 3 / 2 - 2), words(static_cast<size_t>(k) * 3, count),
                     "-strip", file.string()});
  if (!ok) return std::unexpected(ok.error());
  return file;
}

// A window: a title bar, a side list, a toolbar and paragraphs of several sizes.
std::expected<fs::path, std::string> screenshot(const fs::path& dir, int k) {
  const int sizes[][2] = {{1920, 1080}, {1366, 768}, {1280, 800}, {2560, 1440}, {1024, 768}, {800, 600}, {1440, 900}};
  const int w = sizes[k % 7][0], h = sizes[k % 7][1];
  const int side = w / 5, bar = 48;
  fs::path file = dir / ("screen-" + std::to_string(k) + ".png");
  std::vector<std::string> a = {"-size", std::to_string(w) + "x" + std::to_string(h), "xc:#f3f3f3",
                                "-fill", "#2b579a", "-draw", "rectangle 0,0 " + std::to_string(w) + "," + std::to_string(bar),
                                "-fill", "#e6e6e6", "-draw",
                                "rectangle 0," + std::to_string(bar) + " " + std::to_string(side) + "," + std::to_string(h),
                                "-font", font(static_cast<size_t>(k) + 1), "-pointsize", "20", "-fill", "white",
                                "-annotate", "+16+32", "Quarterly report - " + words(static_cast<size_t>(k), 3)};
  a.insert(a.end(), {"-pointsize", "16", "-fill", "#333333"});
  for (int i = 0; bar + 40 + i * 34 < h - 20; ++i)
    a.insert(a.end(), {"-annotate", "+14+" + std::to_string(bar + 40 + i * 34), words(static_cast<size_t>(i + k), 2)});
  int y = bar + 60;
  for (int p = 0; y < h - 40; ++p) {
    const int pt = 14 + (p * 5 + k) % 4 * 4;
    const size_t per_line = static_cast<size_t>((w - side - 60) / (pt * 0.62) / 7);
    a.insert(a.end(), {"-pointsize", std::to_string(pt), "-fill", p % 3 ? "#202020" : "#7a1f1f"});
    for (int line = 0; line < 1 + p % 4 && y < h - 40; ++line, y += pt * 3 / 2)
      a.insert(a.end(), {"-annotate", "+" + std::to_string(side + 30) + "+" + std::to_string(y),
                         words(static_cast<size_t>(p * 7 + line + k), std::max<size_t>(per_line, 2))});
    y += pt;
  }
  a.insert(a.end(), {"-strip", file.string()});
  auto ok = convert(std::move(a));
  if (!ok) return std::unexpected(ok.error());
  return file;
}

struct Round {
  double peak_mb = 0, after_mb = 0, total_ms = 0;
  std::vector<double> page_ms;
};

}  // namespace

int main(int argc, char** argv) {
  util::restart_with_memory_settings(argv);  // as the application does
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string engine = "paddleocr";
  int rounds = 5;
  fs::path resources = fs::path(GLYPHTIDE_SOURCE_DIR) / "resources";
  const fs::path eval = fs::path(GLYPHTIDE_SOURCE_DIR) / "bench" / "zeln-eval";
  std::optional<fs::path> keep, texts;
  bool per_page = false;
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (!std::strcmp(argv[i], "--pages")) per_page = true;
    else if (!has_value) break;
    else if (!std::strcmp(argv[i], "--engine")) engine = argv[++i];
    else if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--resources")) resources = argv[++i];
    else if (!std::strcmp(argv[i], "--keep")) keep = argv[++i];
    else if (!std::strcmp(argv[i], "--texts")) texts = argv[++i];
  }
  const double at_start = status_mb("VmRSS:");

  const fs::path dir = keep ? *keep : fs::temp_directory_path() / ("ocr-memory-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<fs::path> pictures;
  std::ifstream manifest(eval / "manifest.tsv");
  // The evaluation set's A4 pages, blank and one-letter pictures; its rotated, scanned, browser
  // and strip categories are left to the engine benchmark.
  for (std::string name, category; manifest >> name >> category;)
    if (category == "clean" || category == "unseen" || category == "document" || category == "special")
      pictures.push_back(eval / (name + ".png"));
  for (int k = 0; k < 7; ++k) {
    auto s = strip(dir, k);
    auto w = screenshot(dir, k);
    if (!s || !w) {
      std::fprintf(stderr, "drawing the pictures failed: %s\n", (!s ? s.error() : w.error()).c_str());
      return 1;
    }
    pictures.push_back(*s);
    pictures.push_back(*w);
  }

  ocr::OcrManager manager;
  const auto t_init = Clock::now();
  auto init = manager.init(resources, [](const std::string&, const nlohmann::json&) {});
  if (!init) {
    std::fprintf(stderr, "%s\n", init.error().c_str());
    return 1;
  }
  const double init_ms = std::chrono::duration<double, std::milli>(Clock::now() - t_init).count();
  // The service prepares the first page's plans after reporting ready; a request for a missing
  // file queues behind that work and marks its end, as a user's first picture a moment later.
  (void)manager.ocr_image((dir / "missing.png").string(), engine, std::nullopt, std::nullopt);
  const double settled_ms = std::chrono::duration<double, std::milli>(Clock::now() - t_init).count();
  const double after_init = status_mb("VmRSS:");
  std::printf("engine %s, %zu pictures, %d rounds, load %s\n", engine.c_str(), pictures.size(), rounds,
              load_average().c_str());
  std::printf("resident after start %.0f MB, after initialisation %.0f MB (ready in %.0f ms, idle after %.0f ms)\n",
              at_start, after_init, init_ms, settled_ms);
  std::printf("%-6s %10s %10s %12s %10s %10s %6s\n", "round", "peak_MB", "after_MB", "after-init", "total_ms",
              "page_ms", "load");

  std::vector<Round> results;
  for (int r = 0; r < rounds; ++r) {
    Round round;
    for (const fs::path& p : pictures) {
      reset_peak();
      const auto t0 = Clock::now();
      auto text = manager.ocr_image(p.string(), engine, std::nullopt, std::nullopt);
      round.page_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      const double peak = status_mb("VmHWM:");
      round.peak_mb = std::max(round.peak_mb, peak);
      if (per_page && r == 0)
        std::printf("  %-28s %8.0f ms, peak %5.0f MB, after %5.0f MB\n", p.filename().c_str(), round.page_ms.back(),
                    peak, status_mb("VmRSS:"));
      if (!text) {
        std::fprintf(stderr, "%s: %s\n", p.filename().c_str(), text.error().c_str());
        return 1;
      }
      if (texts && r == 0) {
        fs::create_directories(*texts);
        std::ofstream(*texts / (p.stem().string() + ".txt"), std::ios::binary) << *text;
      }
    }
    round.after_mb = status_mb("VmRSS:");
    for (double ms : round.page_ms) round.total_ms += ms;
    std::printf("%-6d %10.0f %10.0f %+12.0f %10.0f %10.0f %6s\n", r + 1, round.peak_mb, round.after_mb,
                round.after_mb - after_init, round.total_ms, round.total_ms / static_cast<double>(pictures.size()),
                load_average().c_str());
    results.push_back(std::move(round));
  }

  if (results.size() >= 2) {
    // First pictures after start against their second runs; the first page of all is the one
    // the acceptance speaks of, the next few show whether later first-time shapes cost extra.
    std::printf("\n%-28s %10s %10s %7s\n", "picture", "first_ms", "second_ms", "ratio");
    for (size_t k = 0; k < std::min<size_t>(5, pictures.size()); ++k) {
      const double a = results[0].page_ms[k], b = results[1].page_ms[k];
      std::printf("%-28s %10.0f %10.0f %7.2f\n", pictures[k].filename().c_str(), a, b, b > 0 ? a / b : 0.0);
    }
    double lo = results[1].after_mb, hi = lo;
    for (size_t r = 1; r < results.size(); ++r) lo = std::min(lo, results[r].after_mb), hi = std::max(hi, results[r].after_mb);
    std::printf("rounds 2-%zu after: %.0f..%.0f MB (spread %.1f%%), round 1 total %.0f ms, round 2 total %.0f ms\n",
                results.size(), lo, hi, lo > 0 ? 100.0 * (hi - lo) / lo : 0.0, results[0].total_ms, results[1].total_ms);
  }
  if (!keep) fs::remove_all(dir);
  std::printf("load %s\n", load_average().c_str());
  return 0;
}
