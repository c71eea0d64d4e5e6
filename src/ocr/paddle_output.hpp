// What the page receives from the Paddle pipeline: one object per recognised region, written as
// compact JSON: [{"text":"...","confidence":0.97},...].
#pragma once

#include <string>
#include <vector>

namespace ocr::paddle_engine {

struct PaddleOutputItem {
  std::string text;
  float confidence = 0.0f;
};

// The shortest decimal that reads back as the same float, with ".0" on whole values, exponent
// form (as 2.5e-6) below 0.00001, and null for a non-finite value.
std::string format_confidence(float value);

// The items in order, without white space; "[]" when there are none.
std::string write_output_json(const std::vector<PaddleOutputItem>& items);

}  // namespace ocr::paddle_engine
