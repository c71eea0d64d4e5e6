#include "ocr/pdf.hpp"

#include <fcntl.h>
#include <poppler.h>
#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <cstring>
#include <string>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "imaging/codecs.hpp"
#include "ocr/pdf_key_order.hpp"
#include "util/log.hpp"
#include "util/process.hpp"
#include "util/text.hpp"

namespace ocr::pdf {

namespace {

using Bytes = std::vector<unsigned char>;

std::expected<std::string, std::string> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(util::os_error_text(errno));
  std::string data;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected(util::os_error_text(err));
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

// ---- page text (Poppler) ----

// Poppler reports problems of damaged files through GLib's log under its own domain; they are
// expected here and handled through the return values, so they are not printed.
void silence_poppler() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_log_set_handler("Poppler", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                      [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  });
}

std::expected<std::vector<std::string>, std::string> page_texts(const std::string& data) {
  silence_poppler();
  std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(g_bytes_new_static(data.data(), data.size()), g_bytes_unref);
  GError* error = nullptr;
  std::unique_ptr<PopplerDocument, decltype(&g_object_unref)> doc(
      poppler_document_new_from_bytes(bytes.get(), nullptr, &error), g_object_unref);
  if (!doc) {
    std::string message = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return std::unexpected(message);
  }
  std::vector<std::string> texts;
  const int pages = poppler_document_get_n_pages(doc.get());
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<PopplerPage, decltype(&g_object_unref)> page(poppler_document_get_page(doc.get(), i),
                                                                 g_object_unref);
    if (!page) return std::unexpected("Failed to load page " + std::to_string(i + 1));
    std::unique_ptr<gchar, decltype(&g_free)> content(poppler_page_get_text(page.get()), g_free);
    texts.emplace_back(content ? content.get() : "");
  }
  return texts;
}

// ---- images (qpdf) ----

// Collects decoded stream data and gives up once it passes `limit`: data longer than the
// largest layout the image could have is of no use, and it is not held in memory.
class CappedBuffer : public Pipeline {
 public:
  explicit CappedBuffer(std::size_t limit) : Pipeline("capped buffer", nullptr), limit_(limit) {}
  void write(unsigned char const* data, size_t len) override {
    if (len > limit_ - bytes.size()) throw std::length_error("decoded image data is larger than its dimensions");
    bytes.insert(bytes.end(), data, data + len);
  }
  void finish() override {}
  Bytes bytes;

 private:
  std::size_t limit_;
};

// A direct name; a reference is not followed (qpdf would resolve it silently).
std::optional<std::string> direct_name(QPDFObjectHandle h) {
  if (h.isIndirect() || !h.isName()) return std::nullopt;
  return h.getName();
}

// A direct integer in 1..4294967295, else 0.
uint64_t direct_dimension(QPDFObjectHandle h) {
  if (h.isIndirect() || !h.isInteger()) return 0;
  const long long v = h.getIntValue();
  return v > 0 && v <= 0xFFFFFFFFll ? static_cast<uint64_t>(v) : 0;
}

std::optional<uint64_t> mul(uint64_t a, uint64_t b) {
  uint64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// The stream's pass-through filter ("/DCTDecode" or "/JPXDecode"): the filter name, or the
// first name in a filter array.
bool passes_through(QPDFObjectHandle filter) {
  std::optional<std::string> first;
  if (filter.isIndirect()) return false;
  if (filter.isName()) {
    first = filter.getName();
  } else if (filter.isArray()) {
    for (auto& item : filter.aitems()) {
      if ((first = direct_name(item))) break;
    }
  }
  return first && (*first == "/DCTDecode" || *first == "/JPXDecode");
}

// Encodes 8-bit pixels (rows packed) as PNG; `channels` is 1 (grey), 3 (RGB) or 4 (RGBA).
std::optional<Bytes> encode_png(const unsigned char* pixels, int width, int height, int channels) {
  const int type = channels == 1 ? CV_8UC1 : channels == 3 ? CV_8UC3 : CV_8UC4;
  const cv::Mat src(height, width, type, const_cast<unsigned char*>(pixels));
  cv::Mat bgr;
  if (channels == 3) {
    cv::cvtColor(src, bgr, cv::COLOR_RGB2BGR);
  } else if (channels == 4) {
    cv::cvtColor(src, bgr, cv::COLOR_RGBA2BGRA);
  } else {
    bgr = src;
  }
  Bytes png;
  if (!imaging::codecs::imencode(".png", bgr, png)) return std::nullopt;
  return png;
}

Bytes cmyk_to_rgb(const Bytes& cmyk) {
  Bytes rgb(cmyk.size() / 4 * 3);
  for (std::size_t p = 0, q = 0; p + 3 < cmyk.size(); p += 4, q += 3) {
    const float k = 1.0f - static_cast<float>(cmyk[p + 3]) / 255.0f;
    for (int c = 0; c < 3; ++c) {
      float v = (1.0f - static_cast<float>(cmyk[p + c]) / 255.0f) * k * 255.0f;
      v = v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v;
      rgb[q + c] = static_cast<unsigned char>(v);
    }
  }
  return rgb;
}

// One image XObject as bytes an engine can read, or nothing when it has to be skipped.
std::optional<Bytes> image_bytes(QPDFObjectHandle stream) {
  QPDFObjectHandle dict = stream.getDict();
  const auto subtype = direct_name(dict.getKey("/Subtype"));
  if (!subtype || *subtype != "/Image") return std::nullopt;

  if (!dict.hasKey("/Filter")) return std::nullopt;  // raw samples are not decoded here
  if (passes_through(dict.getKey("/Filter"))) {
    const std::shared_ptr<Buffer> raw = stream.getRawStreamData();
    const unsigned char* p = raw->getBuffer();
    return Bytes(p, p + raw->getSize());
  }

  // The declared size bounds the decoding: a picture larger than the cap is skipped before
  // any data is inflated, and at most width × height × 4 bytes are ever kept.
  const uint64_t width = direct_dimension(dict.getKey("/Width"));
  const uint64_t height = direct_dimension(dict.getKey("/Height"));
  if (width == 0 || height == 0) return std::nullopt;
  const auto pixels = mul(width, height);
  if (!pixels || *pixels > kMaxImagePixels) return std::nullopt;

  CappedBuffer decoded(static_cast<std::size_t>(*pixels * 4));
  bool filtered = false;
  if (!stream.pipeStreamData(&decoded, &filtered, 0, qpdf_dl_all, true, false) || !filtered) return std::nullopt;
  const uint64_t len = decoded.bytes.size();

  int channels = 0;
  bool cmyk = false;
  const auto space = direct_name(dict.getKey("/ColorSpace"));
  if (space == "/DeviceRGB") {
    channels = len == *pixels * 3 ? 3 : 0;
  } else if (space == "/DeviceGray") {
    channels = len == *pixels ? 1 : 0;
  } else if (space == "/DeviceCMYK") {
    channels = len == *pixels * 4 ? 3 : 0;
    cmyk = channels != 0;
  } else if (len == *pixels * 3) {
    channels = 3;
  } else if (len == *pixels) {
    channels = 1;
  } else if (len == *pixels * 4) {
    channels = 4;
  }
  if (channels == 0) return std::nullopt;

  const Bytes rgb = cmyk ? cmyk_to_rgb(decoded.bytes) : Bytes();
  const Bytes& samples = cmyk ? rgb : decoded.bytes;
  return encode_png(samples.data(), static_cast<int>(width), static_cast<int>(height), channels);
}

// The page's images in the order its XObject dictionary stores them in the file; in key order
// when the file's own order cannot be read.
std::expected<std::vector<Bytes>, std::string> get_images_from_page(QPDF& doc, std::string_view file,
                                                                    QPDFObjectHandle page) {
  if (!page.isDictionary() || !page.hasKey("/Resources")) return std::vector<Bytes>{};
  QPDFObjectHandle resources;
  try {
    resources = page.getKey("/Resources");
    if (!resources.isDictionary() || !resources.hasKey("/XObject")) return std::vector<Bytes>{};
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Failed to get resources: ") + e.what());
  }
  QPDFObjectHandle xobjects;
  try {
    xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) return std::vector<Bytes>{};
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Failed to get XObjects: ") + e.what());
  }

  std::vector<QPDFObjectHandle> entries;
  if (auto keys = xobject_keys_in_file_order(doc, file, page)) {
    for (const auto& key : *keys) entries.push_back(xobjects.getKey(key));
  } else {
    for (auto& [name, value] : xobjects.ditems()) entries.push_back(value);
  }
  std::vector<Bytes> images;
  for (auto& value : entries) {
    try {
      if (!value.isStream()) continue;
      if (auto bytes = image_bytes(value)) images.push_back(std::move(*bytes));
    } catch (const std::exception&) {
      // A damaged entry (dangling reference, unreadable data) only loses this image.
    }
  }
  return images;
}

}  // namespace

std::expected<std::string, std::string> extract_pdf_content(const std::string& path, const ImageRecognizer& recognize) {
  auto data = read_file(path);
  if (!data) return std::unexpected("Failed to read PDF: " + data.error());

  std::vector<std::string> texts;
  try {
    auto got = page_texts(*data);
    if (got) {
      texts = std::move(*got);
    } else {
      util::log_line("PDF text extraction error: " + got.error());
    }
  } catch (...) {
    util::log_line("PDF text extraction panicked");
  }

  QPDF doc;
  std::vector<QPDFObjectHandle> pages;
  try {
    doc.setSuppressWarnings(true);
    doc.processMemoryFile(path.c_str(), data->data(), data->size());
    pages = doc.getAllPages();
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Failed to parse PDF: ") + e.what());
  }

  std::string out;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    out += "--- Page " + std::to_string(i + 1) + " ---\n";
    if (i < texts.size()) {
      out += texts[i];
      out += '\n';
    }
    std::vector<Bytes> images;
    try {
      if (auto got = get_images_from_page(doc, *data, pages[i])) images = std::move(*got);
    } catch (const std::exception&) {
      // The page is damaged beyond its resources: it keeps its text, without images.
    }
    for (std::size_t j = 0; j < images.size(); ++j) {
      const OcrInput input = OcrInputBytes{std::move(images[j])};
      std::expected<std::string, std::string> result;
      try {
        result = recognize(input);
      } catch (const std::exception& e) {
        result = std::unexpected(std::string(e.what()));  // dropped like any failed image
      }
      if (!result || util::trim(*result).empty()) continue;
      out += "\n[Image " + std::to_string(j + 1) + " Text]\n";
      out += *result;
      out += '\n';
    }
  }
  return out;
}

}  // namespace ocr::pdf
