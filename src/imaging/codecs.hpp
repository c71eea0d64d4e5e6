// OpenCV's image codecs, loaded the first time a picture is decoded or encoded. Their library
// brings a geospatial library and about a hundred others with it; linked into the program, they
// added about 0.15 s to every start, before the window could be shown.
#pragma once

#include <opencv2/core.hpp>

#include <optional>
#include <string>
#include <vector>

namespace imaging::codecs {

// As cv::imdecode and cv::imencode. When the codec library cannot be loaded they throw
// cv::Exception, as the codecs do for data they cannot read.
cv::Mat imdecode(const cv::Mat& encoded, int flags);
bool imencode(const std::string& extension, const cv::Mat& image, std::vector<uchar>& encoded);

// Loads the library now, off the path of a first picture; the error when it cannot be loaded.
std::optional<std::string> preload();

}  // namespace imaging::codecs
