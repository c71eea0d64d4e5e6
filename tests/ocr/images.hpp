// Test pictures: black text rendered on white, and encoded files of them.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace images {

// A white picture with `text` in large black letters; a blank one for an empty text.
inline cv::Mat render(const std::string& text) {
  cv::Mat m(200, 1000, CV_8UC3, cv::Scalar(255, 255, 255));
  if (!text.empty()) cv::putText(m, text, {40, 130}, cv::FONT_HERSHEY_SIMPLEX, 2.5, cv::Scalar(0, 0, 0), 5, cv::LINE_AA);
  return m;
}

inline std::string encode(const cv::Mat& m, const std::string& ext) {
  std::vector<unsigned char> out;
  cv::imencode(ext, m, out);
  return std::string(out.begin(), out.end());
}

inline void write(const std::filesystem::path& file, const cv::Mat& m) { cv::imwrite(file.string(), m); }

}  // namespace images
