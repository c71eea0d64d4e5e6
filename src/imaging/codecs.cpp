/*
 * Forwards image decoding and encoding to a codec library opened at run time. The first call to
 * any of the three public functions opens it and looks up both entry points; the outcome, good or
 * bad, stays in one static object that later calls share. A failed load is therefore not tried
 * again: decoding and encoding throw its message as a cv::Exception, while preloading returns it
 * as text.
 */
#include "imaging/codecs.hpp"

#include <dlfcn.h>

#include <mutex>

namespace imaging::codecs {

namespace {

using Imdecode = cv::Mat (*)(const cv::_InputArray&, int);
using Imencode = bool (*)(const std::string&, const cv::_InputArray&, std::vector<uchar>&, const std::vector<int>&);

struct Library {
  Imdecode imdecode = nullptr;
  Imencode imencode = nullptr;
  std::string error;
};

// The library and its two entry points, resolved once. The symbols are the two functions'
// C++ names as the compiler mangles them for the signatures above.
const Library& library() {
  // Initialising a function-local static is thread-safe, so a preload on one thread and a first
  // decode on another still load the library once.
  static const Library lib = [] {
    Library l;
    void* handle = ::dlopen(GLYPHTIDE_IMGCODECS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      l.error = std::string("cannot load the image codecs: ") + (why ? why : GLYPHTIDE_IMGCODECS_LIBRARY);
      return l;
    }
    l.imdecode = reinterpret_cast<Imdecode>(::dlsym(handle, "_ZN2cv8imdecodeERKNS_11_InputArrayEi"));
    l.imencode = reinterpret_cast<Imencode>(::dlsym(
        handle,
        "_ZN2cv8imencodeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_InputArrayERSt6vectorIhSaIhEERK"
        "SB_IiSaIiEE"));
    // Each caller tests only its own pointer, so one missing symbol leaves the other function
    // usable.
    if (!l.imdecode || !l.imencode) l.error = "the image codecs library lacks imdecode or imencode";
    return l;
  }();
  return lib;
}

[[noreturn]] void fail(const std::string& why) { CV_Error(cv::Error::StsError, why); }

}  // namespace

cv::Mat imdecode(const cv::Mat& encoded, int flags) {
  const auto& lib = library();
  if (!lib.imdecode) fail(lib.error);
  return lib.imdecode(encoded, flags);
}

bool imencode(const std::string& extension, const cv::Mat& image, std::vector<uchar>& encoded) {
  const auto& lib = library();
  if (!lib.imencode) fail(lib.error);
  return lib.imencode(extension, image, encoded, std::vector<int>());
}

std::optional<std::string> preload() {
  const auto& lib = library();
  if (!lib.imdecode) return lib.error;
  return std::nullopt;
}

}  // namespace imaging::codecs
