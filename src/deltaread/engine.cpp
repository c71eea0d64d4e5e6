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

OcrEngine::OcrEngine(EngineAssets assets, std::shared_ptr<detection::DetInferenceSession> det,
                     std::shared_ptr<recognition::RecInferenceSession> rec,
                     std::shared_ptr<const dictionary::RecDictionary> dictionary, OcrEngineConfig config)
    : assets_(std::move(assets)), config_(std::move(config)), det_session_(std::move(det)) {
  recognition_.postprocessor.decoder.unknown_token = config_.unknown_token;
  recognition_.postprocessor.decoder.blank_id = config_.blank_id;
  recognition_.postprocessor.dictionary = std::move(dictionary);
  recognition_.session = std::move(rec);
  recognition_.preprocessor = {config_.rec_height, config_.rec_max_width, config_.rec_width_cap,
                               config_.rec_mean,   config_.rec_std,       config_.rec_pad_value};
  unclipper_ = {config_.unclip_join, config_.unclip_join_param, config_.unclip_ratio, config_.unclip_min_area};
  det_postprocessor_ = {config_.det_threshold, config_.det_min_area};
  det_preprocessor_ = {config_.det_limit_side};
  scaler_ = {config_.scale_round_decimals, config_.scale_clamp};
}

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
    polygons = scaler_.scale_polygons(unclipper_.unclip_contours(*contours), picture.width, picture.height, det_input->scale);
    det_input = {};
    map = {};
  }
  lap(m.det_postprocess);

  if (polygons.empty()) {
    m.total = Clock::now() - start;
    return m;
  }

  std::vector<postprocessing::TextRegion> regions;
  regions.reserve(polygons.size());
  for (const auto& p : polygons) regions.push_back(polygon_to_text_region(p, picture.width, picture.height));

  auto batch = recognition_.preprocessor.process(picture, regions);
  if (!batch) return std::unexpected(error(Kind::RecognitionPreprocessing, "recognition preprocessing failed: " + batch.error().message));
  lap(m.rec_preprocess);

  // Scores are decoded a slice of the batch at a time, as they come: a page's whole batch of
  // scores would take hundreds of megabytes.
  std::expected<std::vector<ctc::DecodedSequence>, recognition::RecPostProcessorError> sequences{std::in_place};
  OcrRunWithMetrics::Duration decoding{};
  auto scored = recognition_.session->run_slices(*batch, [&](size_t, recognition::RecInferenceOutput& part) {
    const auto d0 = Clock::now();
    auto decoded = recognition_.postprocessor.process(part);
    decoding += Clock::now() - d0;
    if (!decoded) {
      sequences = std::unexpected(decoded.error());
      return false;
    }
    for (auto& s : *decoded) sequences->push_back(std::move(s));
    return true;
  });
  if (!sequences)
    return std::unexpected(error(Kind::RecognitionPostprocessing, "recognition post-processing failed: " + sequences.error().message));
  if (!scored) return std::unexpected(error(Kind::RecognitionInference, "recognition inference failed: " + scored.error()));
  batch = {};
  lap(m.rec_inference);
  m.rec_inference -= decoding;
  m.rec_postprocess = decoding;

  if (sequences->size() != polygons.size()) {
    return std::unexpected(error(Kind::PipelineMismatch, "pipeline mismatch: detection produced " + std::to_string(polygons.size()) +
                                                             " regions but recognition returned " +
                                                             std::to_string(sequences->size()) + " results"));
  }
  m.results.reserve(polygons.size());
  for (size_t i = 0; i < polygons.size(); ++i)
    m.results.push_back({std::move((*sequences)[i].text), std::move(polygons[i]), (*sequences)[i].confidence});
  m.total = Clock::now() - start;
  return m;
}

std::expected<void, std::string> OcrEngine::warm_up() const {
  const auto page = preprocessing::det_target_size(1240, 1754, config_.det_limit_side);
  if (auto ok = det_session_->warm_up(preprocessing::pad_to_32(page.width), preprocessing::pad_to_32(page.height)); !ok)
    return ok;
  // A full line of body text at 150 dpi is recognised about 2300 columns wide.
  return recognition_.session->warm_up(static_cast<size_t>(recognition::rec_slice()), 2400);
}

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
    if (::stat(p->c_str(), &st) != 0)
      return std::unexpected(error(Kind::ResourceAccess, "failed to access resource " + quote(*p) + ": " + util::os_error_text(errno)));
  }
  auto det = detection::DetInferenceSession::load(*det_model_path_);
  if (!det) return std::unexpected(error(Kind::ModelLoad, "failed to load ONNX model " + quote(*det_model_path_) + ": " + det.error()));
  auto rec = recognition::RecInferenceSession::load(*rec_model_path_);
  if (!rec) return std::unexpected(error(Kind::ModelLoad, "failed to load ONNX model " + quote(*rec_model_path_) + ": " + rec.error()));
  auto dict = dictionary::RecDictionary::from_path(*dictionary_path_);
  if (!dict) return std::unexpected(error(Kind::DictionaryLoad, "failed to load dictionary: " + dict.error().message));

  OcrEngineConfig config;
  config.det_limit_side = det_limit_side_;
  config.unclip_ratio = unclip_ratio_;
  config.rec_batch_size = rec_batch_size_;
  return OcrEngine(EngineAssets{*det_model_path_, *rec_model_path_, *dictionary_path_}, std::move(*det), std::move(*rec),
                   std::make_shared<const dictionary::RecDictionary>(std::move(*dict)), std::move(config));
}

}  // namespace deltaread::engine
