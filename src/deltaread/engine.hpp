// The Paddle pipeline: text detection (DBNet), border tracing and unclipping into text regions,
// and line recognition (SVTR) with greedy CTC decoding against the character list.
//
//   auto engine = deltaread::engine::OcrEngineBuilder()
//                     .det_model_path("det.onnx").rec_model_path("rec.onnx")
//                     .dictionary_path("ppocr_keys_v1.txt").build();
//   auto results = engine->run_from_path("page.png");   // text, polygon, confidence per region
//
// The engine is used from one thread at a time; its model plans are cached per input size.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "deltaread/ctc.hpp"
#include "deltaread/detection.hpp"
#include "deltaread/dictionary.hpp"
#include "deltaread/latin_marks.hpp"
#include "deltaread/postprocessing.hpp"
#include "deltaread/preprocessing.hpp"
#include "deltaread/recognition.hpp"
#include "imaging/imaging.hpp"

namespace deltaread::engine {

struct OcrEngineConfig {
  std::optional<std::string> unknown_token = std::string("[UNK]");
  size_t blank_id = 0;
  uint32_t unclip_join = 2;
  float unclip_join_param = 0.1f;
  float unclip_ratio = 1.5f;
  float unclip_min_area = 25.0f;
  float det_threshold = 0.3f;
  float det_min_area = 10.0f;
  size_t rec_batch_size = 8;  // crops recognised at once, all of one padded width
  std::optional<uint32_t> scale_round_decimals = 2;
  bool scale_clamp = true;
  uint32_t det_limit_side = 960;
  uint32_t rec_height = 48;
  uint32_t rec_max_width = 320;   // the narrowest batch
  uint32_t rec_width_cap = 4096;  // crops wider than this at rec_height are squeezed
  std::array<float, 3> rec_mean{0.5f, 0.5f, 0.5f};
  std::array<float, 3> rec_std{0.5f, 0.5f, 0.5f};
};

struct OcrError {
  enum class Kind {
    MissingField,
    ResourceAccess,
    ModelLoad,
    DictionaryLoad,
    InvalidConfig,
    ImageDecode,
    DetectionPreprocessing,
    DetectionInference,
    DetectionPostprocessing,
    RecognitionPreprocessing,
    RecognitionInference,
    RecognitionPostprocessing,
    PipelineMismatch,
  };
  Kind kind;
  std::string message;
};

struct OcrResult {
  std::string text;
  postprocessing::Polygon polygon;  // picture pixels
  float confidence = 0.0f;
};

struct OcrRunWithMetrics {
  using Duration = std::chrono::steady_clock::duration;
  std::vector<OcrResult> results;
  Duration total{}, det_preprocess{}, det_inference{}, det_postprocess{}, rec_preprocess{}, rec_inference{},
      rec_postprocess{};
};

struct EngineAssets {
  std::filesystem::path det_model, rec_model, dictionary;
};

struct RecognitionPipeline {
  recognition::RecPostProcessor postprocessor;
  std::shared_ptr<recognition::RecInferenceSession> session;
  preprocessing::RecPreProcessor preprocessor;
  size_t batch_size = 8;
  latin_marks::AsciiClasses ascii_marks;  // of the dictionary

  struct Durations {
    OcrRunWithMetrics::Duration preprocess{}, inference{}, postprocess{};
  };
  // The text of every crop, in crop order. The crops are recognised in batches of at most
  // `batch_size`, narrowest first, each batch holding crops of one padded width only, so that
  // each crop reads as it would alone. Each reading is then mended where the crop or the word
  // shows the model wrong: a list's bullet and the spaces at its ends dropped (spacing), Latin
  // marks in ASCII (latin_marks), spaces beside a slash dropped and lost word gaps put back
  // (spacing), digits and capitals of one shape with letters settled (lookalikes).
  std::expected<std::vector<ctc::DecodedSequence>, OcrError> read(const std::vector<imaging::Image>& crops,
                                                                  Durations& durations) const;
};

class OcrEngine {
 public:
  OcrEngine(EngineAssets assets, std::shared_ptr<detection::DetInferenceSession> det,
            std::shared_ptr<recognition::RecInferenceSession> rec,
            std::shared_ptr<const dictionary::RecDictionary> dictionary, OcrEngineConfig config);

  // Decodes the file (format from its extension) and runs the pipeline on it.
  std::expected<std::vector<OcrResult>, OcrError> run_from_path(const std::string& path) const;
  // The pipeline on a decoded picture, with the time of every stage.
  std::expected<OcrRunWithMetrics, OcrError> run_with_metrics_from_image_impl(const imaging::Image& picture) const;

  const OcrEngineConfig& config() const { return config_; }
  const EngineAssets& assets() const { return assets_; }
  // Prepares and runs once the plans a full page needs (the detector's input for an A4 page of
  // 1240 × 1754 pixels, and a recogniser slice as wide as such a page's longest lines), so that
  // the first page after start is as fast as the next one.
  std::expected<void, std::string> warm_up() const;

  const detection::DetInferenceSession& det_session() const { return *det_session_; }
  const recognition::RecInferenceSession& rec_session() const { return *recognition_.session; }
  const RecognitionPipeline& recognition() const { return recognition_; }

 private:
  EngineAssets assets_;
  OcrEngineConfig config_;
  RecognitionPipeline recognition_;
  postprocessing::DetPolygonUnclipper unclipper_;
  postprocessing::DetPostProcessor det_postprocessor_;
  std::shared_ptr<detection::DetInferenceSession> det_session_;
  preprocessing::DetPreProcessor det_preprocessor_;
  postprocessing::DetPolygonScaler scaler_;
};

class OcrEngineBuilder {
 public:
  OcrEngineBuilder() = default;
  OcrEngineBuilder det_model_path(std::filesystem::path path) &&;
  OcrEngineBuilder rec_model_path(std::filesystem::path path) &&;
  OcrEngineBuilder dictionary_path(std::filesystem::path path) &&;
  std::expected<OcrEngine, OcrError> build() &&;

 private:
  std::optional<std::filesystem::path> det_model_path_, rec_model_path_, dictionary_path_;
  size_t rec_batch_size_ = 8;
  uint32_t det_limit_side_ = 960;
  float unclip_ratio_ = 1.5f;
};

}  // namespace deltaread::engine
