// Recognition of a page's line crops in batches of one padded width, the texts put back in crop
// order: a reading's first and last spaces dropped, Latin marks written in ASCII, and the spaces
// the model passed over at the crops' word gaps put back.
#include <chrono>

#include "deltaread/engine.hpp"
#include "deltaread/latin_marks.hpp"
#include "deltaread/lookalikes.hpp"
#include "deltaread/spacing.hpp"

namespace deltaread::engine {

std::expected<std::vector<ctc::DecodedSequence>, OcrError> RecognitionPipeline::read(
    const std::vector<imaging::Image>& crops, Durations& durations) const {
  using Clock = std::chrono::steady_clock;
  using Kind = OcrError::Kind;
  std::vector<uint32_t> widths;
  widths.reserve(crops.size());
  for (const imaging::Image& crop : crops) widths.push_back(crop.width);

  std::vector<ctc::DecodedSequence> read(crops.size());
  for (const auto& members : preprocessing::plan_batches(preprocessor, widths, batch_size)) {
    const auto t0 = Clock::now();
    std::vector<const imaging::Image*> images;
    for (size_t k : members) images.push_back(&crops[k]);
    const preprocessing::PreprocessedRecBatch batch = preprocessor.pack(images);
    const auto t1 = Clock::now();
    durations.preprocess += t1 - t0;

    std::optional<recognition::RecPostProcessorError> failed;
    Clock::duration decoding{};
    auto scored = session->run_slices(batch, [&](size_t first, recognition::RecInferenceOutput& part) {
      const auto d0 = Clock::now();
      // The model places a line's last mark up to a step late, past the crop's own columns (a
      // comma closing a line, at the crop's right edge, peaks in the step after it). That step
      // only sees the crop's ground, so it is read too; a space it holds is trimmed below.
      for (size_t& v : part.valid_timesteps) v = std::min(static_cast<size_t>(part.logits.dim(1)), v + 1);
      auto decoded = postprocessor.process(part);
      decoding += Clock::now() - d0;
      if (!decoded) {
        failed = decoded.error();
        return false;
      }
      const size_t steps = static_cast<size_t>(part.logits.dim(1)), classes = static_cast<size_t>(part.logits.dim(2));
      const auto space = spacing::space_class(*postprocessor.dictionary, postprocessor.decoder.unknown_token, classes);
      for (size_t j = 0; j < decoded->size(); ++j) {
        const size_t k = members[first + j];
        const float* rows = part.logits.data() + j * steps * classes;
        const auto& dictionary = *postprocessor.dictionary;
        const auto& unknown = postprocessor.decoder.unknown_token;
        const auto probability = [&](size_t t, size_t index) {
          return ctc::class_probability(rows + t * classes, classes, index);
        };
        const bool spaced = space && steps > 0;
        const spacing::LineInk ink = spaced ? spacing::line_ink(crops[k]) : spacing::LineInk{};
        const double columns_per_step = steps ? static_cast<double>(batch.batch_width) / static_cast<double>(steps) : 0.0;
        if (spaced) {
          spacing::drop_list_mark((*decoded)[j], ink, columns_per_step, *space, dictionary, unknown, probability);
          spacing::trim_spaces((*decoded)[j], *space, dictionary, unknown, probability);
        }
        latin_marks::fold((*decoded)[j], ascii_marks, space ? std::optional(space->index) : std::nullopt, dictionary,
                          unknown);
        if (spaced) {
          spacing::drop_slash_spaces((*decoded)[j], ink, columns_per_step, *space, dictionary, unknown, probability);
          spacing::restore_spaces(
              (*decoded)[j], ink, std::min(part.valid_timesteps[j], steps),
              [&](size_t t) { return probability(t, space->index); }, columns_per_step, *space, dictionary, unknown);
        }
        lookalikes::settle((*decoded)[j], dictionary, unknown);
        read[k] = std::move((*decoded)[j]);
      }
      return true;
    });
    if (failed)
      return std::unexpected(OcrError{Kind::RecognitionPostprocessing, "recognition post-processing failed: " + failed->message});
    if (!scored) return std::unexpected(OcrError{Kind::RecognitionInference, "recognition inference failed: " + scored.error()});
    durations.inference += Clock::now() - t1 - decoding;
    durations.postprocess += decoding;
  }
  return read;
}

}  // namespace deltaread::engine
