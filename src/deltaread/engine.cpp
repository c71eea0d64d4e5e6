/*
 * Runs text recognition on a picture from detection to finished results, and builds the engine
 * that does so. A picture passes through the detector, its map becomes polygons in picture
 * coordinates, and each polygon's region is cut out and read. Polygons, regions and sequences
 * share one order, and the results are joined by index. A failing stage ends the run with an error
 * of its own kind. The builder checks its settings and paths before it loads the models and the
 * dictionary.
 */
#include "deltaread/engine.hpp"

#include <cerrno>
#include <sys/stat.h>

#include "deltaread/debug.hpp"
#include "util/process.hpp"

namespace deltaread::engine {
namespace {

using Clock = std::chrono::steady_clock;

OcrError error(OcrError::Kind kind, std::string message) { return OcrError{kind, std::move(message)}; }

}  // namespace

// Spreads the configuration over the stages once, so changing config_ later would not reach them.
// The settings are read from config_ because the parameter has been moved from.
OcrEngine::OcrEngine(EngineAssets assets, std::shared_ptr<detection::DetInferenceSession> det,
                     std::shared_ptr<recognition::RecInferenceSession> rec,
                     std::shared_ptr<const dictionary::RecDictionary> dictionary, OcrEngineConfig config)
    : assets_(std::move(assets)), config_(std::move(config)), det_session_(std::move(det)) {
  recognition_.postprocessor.decoder.unknown_token = config_.unknown_token;
  recognition_.postprocessor.decoder.blank_id = config_.blank_id;
  // The classes must be taken from the dictionary before the next line moves the pointer away.
  recognition_.ascii_marks = latin_marks::ascii_classes(*dictionary);
  recognition_.postprocessor.dictionary = std::move(dictionary);
  recognition_.session = std::move(rec);
  recognition_.preprocessor = {config_.rec_height, config_.rec_max_width, config_.rec_width_cap,
                               config_.rec_mean,   config_.rec_std};
  recognition_.batch_size = config_.rec_batch_size;
  unclipper_ = {config_.unclip_join, config_.unclip_join_param, config_.unclip_ratio, config_.unclip_min_area};
  det_postprocessor_ = {config_.det_threshold, config_.det_min_area};
  det_preprocessor_ = {config_.det_limit_side};
  scaler_ = {config_.scale_round_decimals, config_.scale_clamp};
}

// Decodes the file, then takes the timed run and keeps its results without the timings.
std::expected<std::vector<OcrResult>, OcrError> OcrEngine::run_from_path(const std::string& path) const {
  auto picture = imaging::decode_file(path);
  if (!picture)
    return std::unexpected(error(OcrError::Kind::ImageDecode, "failed to decode image " + quote(path) + ": " + picture.error()));
  auto run = run_with_metrics_from_image_impl(*picture);
  if (!run) return std::unexpected(run.error());
  return std::move(run->results);
}

std::expected<OcrRunWithMetrics, OcrError> OcrEngine::run_with_metrics_from_image_impl(const imaging::Image& picture) const {
  using Kind = OcrError::Kind;
  OcrRunWithMetrics m;
  const auto start = Clock::now();
  auto t0 = start;
  // Stores the time since the previous lap and starts the next one, so each stage must call it
  // once, in order.
  auto lap = [&](OcrRunWithMetrics::Duration& slot) {
    auto now = Clock::now();
    slot = now - t0;
    t0 = now;
  };

  auto det_input = det_preprocessor_.process(picture);
  if (!det_input) return std::unexpected(error(Kind::DetectionPreprocessing, "detection preprocessing failed: " + det_input.error().message));
  lap(m.det_preprocess);

  auto map = det_session_->run(*det_input);
  if (!map) return std::unexpected(error(Kind::DetectionInference, "detection inference failed: " + map.error()));
  lap(m.det_inference);

  std::vector<postprocessing::Polygon> polygons;
  {
    auto contours = det_postprocessor_.process_probability_map(*map);
    if (!contours)
      return std::unexpected(error(Kind::DetectionPostprocessing, "detection post-processing failed: " + contours.error().message));
    // Contours are widened while still in the map's coordinates and only then scaled to the
    // picture. This needs det_input's scale, so it must come before the reset below.
    polygons = scaler_.scale_polygons(unclipper_.unclip_contours(*contours), picture.width, picture.height, det_input->scale);
    // The input tensor and the map are no longer needed; replacing them here lets go of their
    // contents before recognition starts.
    det_input = {};
    map = {};
  }
  lap(m.det_postprocess);

  // A picture without text is a success with no results. The recognition timings stay as they were
  // initialised.
  if (polygons.empty()) {
    m.total = Clock::now() - start;
    return m;
  }

  std::vector<LineRegion> regions;
  regions.reserve(polygons.size());
  // One region per polygon, in the same order; the joining by index at the end depends on it.
  for (const auto& p : polygons) regions.push_back(polygon_to_line_region(p, picture.width, picture.height));

  auto crops = recognition_.preprocessor.cut(picture, regions);
  if (!crops) return std::unexpected(error(Kind::RecognitionPreprocessing, "recognition preprocessing failed: " + crops.error().message));
  lap(m.rec_preprocess);
  RecognitionPipeline::Durations rec;
  auto sequences = recognition_.read(*crops, rec);
  if (!sequences) return std::unexpected(sequences.error());
  crops = {};
  // This lap covers the whole read and mainly moves the clock on: its value is overwritten two
  // lines below by the pipeline's own figure.
  lap(m.rec_inference);
  // Preparation happens both in the cut and inside read, so the two are added: a cut of 5 ms and 3
  // ms within read give 8 ms.
  m.rec_preprocess += rec.preprocess;
  m.rec_inference = rec.inference;
  m.rec_postprocess = rec.postprocess;

  // A differing count would pair texts with the wrong polygons or index past the end, so the run
  // fails instead.
  if (sequences->size() != polygons.size()) {
    return std::unexpected(error(Kind::PipelineMismatch, "pipeline mismatch: detection produced " + std::to_string(polygons.size()) +
                                                             " regions but recognition returned " +
                                                             std::to_string(sequences->size()) + " results"));
  }
  m.results.reserve(polygons.size());
  // Texts and polygons are moved out, so neither sequences nor polygons may be used after this
  // loop.
  for (size_t i = 0; i < polygons.size(); ++i)
    m.results.push_back({std::move((*sequences)[i].text), std::move(polygons[i]), (*sequences)[i].confidence});
  m.total = Clock::now() - start;
  return m;
}

// Prepares plans for one typical page and two line widths, so that first pictures of those sizes
// do not wait for it. Detection plans are kept per padded size, so a page padded to another size
// still has to prepare its own.
std::expected<void, std::string> OcrEngine::warm_up() const {
  const auto page = preprocessing::det_target_size(1240, 1754, config_.det_limit_side);
  if (auto ok = det_session_->warm_up(preprocessing::pad_to_32(page.width), preprocessing::pad_to_32(page.height)); !ok)
    return ok;
  // A page's short lines are read in the narrowest batches, a full line of body text at 150 dpi
  // about 2300 columns wide.
  for (uint32_t width : {recognition_.preprocessor.batch_width(0), recognition_.preprocessor.batch_width(2300)})
    if (auto ok = recognition_.session->warm_up(recognition_.batch_size, width); !ok) return ok;
  return {};
}

// The setters work on an expiring builder and return it by move, so calls are meant to be chained
// up to build.
OcrEngineBuilder OcrEngineBuilder::det_model_path(std::filesystem::path path) && {
  det_model_path_ = std::move(path);
  return std::move(*this);
}
OcrEngineBuilder OcrEngineBuilder::rec_model_path(std::filesystem::path path) && {
  rec_model_path_ = std::move(path);
  return std::move(*this);
}
OcrEngineBuilder OcrEngineBuilder::dictionary_path(std::filesystem::path path) && {
  dictionary_path_ = std::move(path);
  return std::move(*this);
}

// Cheap checks come first: a missing field, a zero batch size or an unreachable path is reported
// before any model is loaded.
std::expected<OcrEngine, OcrError> OcrEngineBuilder::build() && {
  using Kind = OcrError::Kind;
  auto missing = [](const char* field) {
    return std::unexpected(error(Kind::MissingField, std::string("required builder field `") + field + "` was not provided"));
  };
  if (!det_model_path_) return missing("det_model_path");
  if (!rec_model_path_) return missing("rec_model_path");
  if (!dictionary_path_) return missing("dictionary_path");
  if (rec_batch_size_ == 0) return std::unexpected(error(Kind::InvalidConfig, "rec_batch_size must be greater than zero"));
  for (const auto* p : {&*det_model_path_, &*rec_model_path_, &*dictionary_path_}) {
    struct stat st;
    // This shows only that the path can be reached. A file that exists but cannot be read or
    // parsed fails in its own loader below, with a different error kind.
    if (::stat(p->c_str(), &st) != 0)
      return std::unexpected(error(Kind::ResourceAccess, "failed to access resource " + quote(*p) + ": " + util::os_error_text(errno)));
  }
  auto det = detection::DetInferenceSession::load(*det_model_path_);
  if (!det) return std::unexpected(error(Kind::ModelLoad, "failed to load ONNX model " + quote(*det_model_path_) + ": " + det.error()));
  auto rec = recognition::RecInferenceSession::load(*rec_model_path_);
  if (!rec) return std::unexpected(error(Kind::ModelLoad, "failed to load ONNX model " + quote(*rec_model_path_) + ": " + rec.error()));
  auto dict = dictionary::RecDictionary::from_path(*dictionary_path_);
  if (!dict) return std::unexpected(error(Kind::DictionaryLoad, "failed to load dictionary: " + dict.error().message));

  // Only these three settings come from the builder; the others keep the defaults of
  // OcrEngineConfig.
  OcrEngineConfig config;
  config.det_limit_side = det_limit_side_;
  config.unclip_ratio = unclip_ratio_;
  config.rec_batch_size = rec_batch_size_;
  // The paths are copied into the assets, while the sessions and the dictionary are handed over to
  // the engine.
  return OcrEngine(EngineAssets{*det_model_path_, *rec_model_path_, *dictionary_path_}, std::move(*det), std::move(*rec),
                   std::make_shared<const dictionary::RecDictionary>(std::move(*dict)), std::move(config));
}

}  // namespace deltaread::engine
