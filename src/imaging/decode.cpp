// Decoding: the format comes from the file name (or the leading bytes for data in memory), its
// signature is checked, the announced size is checked against the pixel limit before any pixel
// buffer exists, then OpenCV (or giflib for GIF) decodes and the result is normalised to 8-bit
// grey, grey + alpha, RGB or RGBA.
#include <gif_lib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "imaging/codecs.hpp"
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <locale.h>

#include "imaging/imaging.hpp"

namespace imaging {
namespace {

std::string lower(std::string s) {
  // Taking each char as unsigned keeps bytes above 127 from reaching tolower as negative values,
  // which it does not accept.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// strerror in the C locale, whatever locale the process runs in.
std::string os_error(int err) {
  // Made once and kept for the life of the process. If it cannot be made, the text comes from
  // strerror in the current locale.
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const char* text = c_locale ? strerror_l(err, c_locale) : std::strerror(err);
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

// These read byte by byte, so they work at any alignment and on any host; the caller must have
// checked that the bytes exist. For the bytes 01 02, be16 gives 258 and le16 gives 513.
uint32_t be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t le16(const uint8_t* p) { return (uint32_t{p[1]} << 8) | p[0]; }
uint32_t be32(const uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }
uint32_t le32(const uint8_t* p) { return (le16(p + 2) << 16) | le16(p); }

bool has_signature(std::span<const uint8_t> b, Format f) {
  auto starts = [&](std::initializer_list<uint8_t> sig, size_t at = 0) {
    // The length is tested first, so short or empty data simply fails to match and is not read
    // past its end.
    if (b.size() < at + sig.size()) return false;
    return std::equal(sig.begin(), sig.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  };
  switch (f) {
    case Format::Png: return starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    case Format::Jpeg: return starts({0xFF, 0xD8, 0xFF});
    case Format::Bmp: return starts({'B', 'M'});
    // Bytes 4 to 7 hold the RIFF chunk's size, which differs from file to file, so the two tags
    // are compared separately.
    case Format::WebP: return starts({'R', 'I', 'F', 'F'}) && starts({'W', 'E', 'B', 'P'}, 8);
    case Format::Gif: return starts({'G', 'I', 'F', '8', '7', 'a'}) || starts({'G', 'I', 'F', '8', '9', 'a'});
    case Format::Tiff: return starts({'I', 'I', 0x2A, 0x00}) || starts({'M', 'M', 0x00, 0x2A});
  }
  return false;
}

// The sides are 64-bit so that their product cannot wrap: each value stored here comes from a
// field of at most 32 bits.
struct Dims {
  uint64_t w, h;
};

// The size a file's header announces, when it can be read cheaply; nullopt leaves the check to
// after decoding.
std::optional<Dims> announced_size(std::span<const uint8_t> b, Format f) {
  const uint8_t* p = b.data();
  const size_t n = b.size();
  switch (f) {
    case Format::Png:
      // The 8-byte signature is followed by the IHDR chunk's length and type, 4 bytes each, so the
      // width starts at byte 16 and the height at byte 20.
      if (n >= 24) return Dims{be32(p + 16), be32(p + 20)};
      return std::nullopt;
    case Format::Gif:
      if (n >= 10) return Dims{le16(p + 6), le16(p + 8)};
      return std::nullopt;
    case Format::Bmp: {
      if (n < 26) return std::nullopt;
      uint32_t header = le32(p + 14);
      // A header of 12 bytes is the old core header with 16-bit sides; the later ones hold signed
      // 32-bit sides.
      if (header == 12) return Dims{le16(p + 18), le16(p + 20)};
      auto w = static_cast<int32_t>(le32(p + 18)), h = static_cast<int32_t>(le32(p + 22));
      // A negative height marks a bitmap stored top row first, so only the magnitude counts.
      // Widening before the negation matters because the smallest int32 has no positive
      // counterpart.
      return Dims{static_cast<uint64_t>(w < 0 ? -static_cast<int64_t>(w) : w),
                  static_cast<uint64_t>(h < 0 ? -static_cast<int64_t>(h) : h)};
    }
    case Format::WebP: {
      if (n < 30) return std::nullopt;
      // In the lossy form the low 14 bits are the size and the top two a scaling hint, hence the
      // mask.
      if (std::memcmp(p + 12, "VP8 ", 4) == 0) return Dims{le16(p + 26) & 0x3FFF, le16(p + 28) & 0x3FFF};
      if (std::memcmp(p + 12, "VP8L", 4) == 0) {
        // The lossless form packs both sides into one little-endian word, 14 bits each and stored
        // less one: a field of 99 means 100 pixels.
        uint32_t bits = le32(p + 21);
        return Dims{(bits & 0x3FFF) + 1u, ((bits >> 14) & 0x3FFF) + 1u};
      }
      if (std::memcmp(p + 12, "VP8X", 4) == 0) {
        uint32_t w = p[24] | (uint32_t{p[25]} << 8) | (uint32_t{p[26]} << 16);
        uint32_t h = p[27] | (uint32_t{p[28]} << 8) | (uint32_t{p[29]} << 16);
        return Dims{uint64_t{w} + 1, uint64_t{h} + 1};
      }
      return std::nullopt;
    }
    case Format::Jpeg: {
      // Starts just after the two-byte start marker and hops from segment to segment until a frame
      // header gives the size. Each branch either returns or moves forward, so the walk ends even
      // on bad lengths.
      size_t i = 2;
      while (i + 4 <= n) {
        if (p[i] != 0xFF) return std::nullopt;
        uint8_t m = p[i + 1];
        // A marker may be preceded by extra 0xFF fill bytes; moving on by one byte lets the last
        // 0xFF pair with the real marker code.
        if (m == 0xFF) {
          ++i;
          continue;
        }
        // These markers stand alone with no length field, so reading one here would misplace every
        // later segment.
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
          i += 2;
          continue;
        }
        if (m == 0xD9 || m == 0xDA) return std::nullopt;
        uint32_t len = be16(p + i + 2);
        // C4, C8 and CC lie within the frame header range but are not frame headers (C4, for
        // instance, is a Huffman table), so their bytes must not be taken for a size.
        bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (sof) {
          if (i + 9 > n) return std::nullopt;
          // The frame header stores the height before the width.
          return Dims{be16(p + i + 7), be16(p + i + 5)};
        }
        // The stored length counts its own two bytes but not the marker's two: a length of 16
        // moves on by 18.
        i += 2 + len;
      }
      return std::nullopt;
    }
    case Format::Tiff: {
      if (n < 8) return std::nullopt;
      bool little = p[0] == 'I';
      auto u16 = [&](size_t at) { return little ? le16(p + at) : be16(p + at); };
      auto u32 = [&](size_t at) { return little ? le32(p + at) : be32(p + at); };
      size_t ifd = u32(4);
      if (ifd + 2 > n) return std::nullopt;
      uint32_t count = u16(ifd);
      std::optional<uint64_t> w, h;
      for (uint32_t e = 0; e < count; ++e) {
        // The directory is a 2-byte count followed by 12-byte entries: tag, type, value count,
        // then the value at offset 8. A directory cut short is read as far as its whole entries
        // go.
        size_t at = ifd + 2 + size_t{e} * 12;
        if (at + 12 > n) break;
        uint32_t tag = u16(at), type = u16(at + 2);
        // Type 3 is a 16-bit value and type 4 a 32-bit one. A short value sits at the start of its
        // 4-byte field in both byte orders, so it must be read as 16 bits; reading 32 would give a
        // wrong number in big-endian files.
        uint64_t value = type == 3 ? u16(at + 8) : type == 4 ? u32(at + 8) : 0;
        if (type != 3 && type != 4) continue;
        if (tag == 256) w = value;
        if (tag == 257) h = value;
      }
      if (w && h) return Dims{*w, *h};
      return std::nullopt;
    }
  }
  return std::nullopt;
}

const std::string kTooLarge = "image too large";

// An OpenCV picture of any depth and 1 to 4 channels in BGR order → our 8-bit layout in RGB order.
std::expected<Image, std::string> from_mat(const cv::Mat& decoded, Format f) {
  cv::Mat m = decoded;
  if (m.depth() != CV_8U) {
    cv::Mat out;
    switch (m.depth()) {
      // 65535 / 257 is exactly 255, so full white stays white and the whole 16-bit range is used.
      case CV_16U: m.convertTo(out, CV_8U, 1.0 / 257.0); break;
      case CV_32F:
      // Floating-point samples are taken as running from 0 to 1; convertTo saturates, so 1.5
      // becomes 255 and negative values become 0.
      case CV_64F: m.convertTo(out, CV_8U, 255.0); break;
      default: m.convertTo(out, CV_8U); break;
    }
    m = out;
  }
  int c = m.channels();
  if (c == 3) {
    cv::cvtColor(m, m, cv::COLOR_BGR2RGB);
  } else if (c == 4) {
    cv::cvtColor(m, m, cv::COLOR_BGRA2RGBA);
  } else if (c != 1 && c != 2) {
    return std::unexpected(std::string("unsupported channel layout in ") + format_name(f) + " data");
  }
  // Catches pictures whose header gave no size before decoding, or a different one from what was
  // decoded.
  if (uint64_t(m.cols) * uint64_t(m.rows) > kMaxPixels) return std::unexpected(kTooLarge);
  Image img(static_cast<uint32_t>(m.cols), static_cast<uint32_t>(m.rows), static_cast<uint32_t>(c));
  const size_t row_bytes = static_cast<size_t>(m.cols) * c;
  // Copied a row at a time because a cv::Mat may have padding between its rows.
  for (int y = 0; y < m.rows; ++y) std::memcpy(img.row(static_cast<uint32_t>(y)), m.ptr<uint8_t>(y), row_bytes);
  return img;
}

struct GifSource {
  std::span<const uint8_t> bytes;
  size_t pos = 0;
};

// The callback giflib pulls its input through. At the end of the data it returns fewer bytes than
// asked for, or 0, which giflib sees as a failed read.
int gif_read(GifFileType* gif, GifByteType* out, int len) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  // `pos` only grows by what was available, so it never exceeds the size and the subtraction
  // cannot wrap.
  size_t n = std::min(static_cast<size_t>(std::max(len, 0)), src->bytes.size() - src->pos);
  std::memcpy(out, src->bytes.data() + src->pos, n);
  src->pos += n;
  return static_cast<int>(n);
}

// The first frame of a GIF, placed on its logical screen (transparent elsewhere), as RGBA.
std::expected<Image, std::string> decode_gif(std::span<const uint8_t> bytes) {
  GifSource src{bytes};
  int err = 0;
  GifFileType* gif = DGifOpen(&src, gif_read, &err);
  const std::string corrupt = "the GIF data is corrupt or truncated";
  if (!gif) return std::unexpected(corrupt);
  // Closes the giflib handle on every way out below, early error returns included.
  struct Closer {
    GifFileType* g;
    ~Closer() {
      int e = 0;
      DGifCloseFile(g, &e);
    }
  } closer{gif};

  // -1 matches no pixel index, so a frame without a transparent colour is drawn in full. A
  // graphics control extension applies to the image after it, so the last one read before that
  // image counts.
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return std::unexpected(corrupt);
    if (type == TERMINATE_RECORD_TYPE) return std::unexpected("the GIF data contains no image");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return std::unexpected(corrupt);
      // giflib hands over a block with its length in the first byte and the data after it; a
      // graphics control block holds 4 data bytes.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // The remaining sub-blocks must be read to the end, where `ext` becomes null; otherwise the
      // next record would be looked for in the middle of this extension.
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return std::unexpected(corrupt);
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return std::unexpected(corrupt);
    const GifImageDesc& d = gif->Image;
    if (d.Width <= 0 || d.Height <= 0) return std::unexpected(corrupt);
    // A screen side of zero falls back to the frame's own side.
    uint64_t cw = gif->SWidth > 0 ? static_cast<uint64_t>(gif->SWidth) : static_cast<uint64_t>(d.Width);
    uint64_t ch = gif->SHeight > 0 ? static_cast<uint64_t>(gif->SHeight) : static_cast<uint64_t>(d.Height);
    // The frame is limited as well as the screen, since every row of it is decoded even where it
    // falls outside.
    if (cw * ch > kMaxPixels || uint64_t(d.Width) * uint64_t(d.Height) > kMaxPixels)
      return std::unexpected(kTooLarge);
    // The frame's own colour table takes precedence over the one shared by the whole file.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map) return std::unexpected("the GIF data has no colour table");

    // Row by row: only the part of the frame on the screen is kept, so a frame far larger
    // than its screen costs one row of memory, not a frame buffer. The screen is made once the
    // first row has decoded: a few bytes announcing a huge screen cost nothing before the data
    // turns out to be missing.
    Image img;
    std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
    // Decodes the next row in the stream and draws it at screen row `row` + Top. A row off the
    // screen is still decoded, because the compressed data can only be read in sequence, and
    // counts as success; only a decoding error gives false.
    auto read_row = [&](int row) {
      if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) return false;
      if (img.empty()) img = Image(static_cast<uint32_t>(cw), static_cast<uint32_t>(ch), 4, 0);
      int64_t y = int64_t{d.Top} + row;
      if (y < 0 || y >= static_cast<int64_t>(ch)) return true;
      for (int col = 0; col < d.Width; ++col) {
        int64_t x = int64_t{d.Left} + col;
        if (x < 0 || x >= static_cast<int64_t>(cw)) continue;
        int index = line[static_cast<size_t>(col)];
        // Skipped pixels keep the zero alpha the screen was created with.
        if (index == transparent) continue;
        uint8_t* px = img.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        if (index < map->ColorCount) {
          const GifColorType& c = map->Colors[index];
          px[0] = c.Red, px[1] = c.Green, px[2] = c.Blue;
        } else {
          // An index beyond the colour table is drawn as opaque black instead of reading past the
          // table.
          px[0] = px[1] = px[2] = 0;
        }
        px[3] = 255;
      }
      return true;
    };
    if (d.Interlace) {
      // Interlaced rows arrive in four passes. For a height of 10 the order is 0 8, then 4, then 2
      // 6, then 1 3 5 7 9.
      static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int row = kStart[pass]; row < d.Height; row += kStep[pass])
          if (!read_row(row)) return std::unexpected(corrupt);
    } else {
      for (int row = 0; row < d.Height; ++row)
        if (!read_row(row)) return std::unexpected(corrupt);
    }
    return img;
  }
}

}  // namespace

const char* format_name(Format format) {
  switch (format) {
    case Format::Png: return "PNG";
    case Format::Jpeg: return "JPEG";
    case Format::Bmp: return "BMP";
    case Format::WebP: return "WebP";
    case Format::Gif: return "GIF";
    case Format::Tiff: return "TIFF";
  }
  return "image";
}

// Looks only at the last extension and ignores case, so "scan.old.JPG" is a JPEG.
std::optional<Format> format_from_extension(const std::filesystem::path& path) {
  std::string ext = lower(path.extension().string());
  if (ext == ".png") return Format::Png;
  if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe" || ext == ".jfif") return Format::Jpeg;
  if (ext == ".bmp") return Format::Bmp;
  if (ext == ".webp") return Format::WebP;
  if (ext == ".gif") return Format::Gif;
  if (ext == ".tif" || ext == ".tiff") return Format::Tiff;
  return std::nullopt;
}

std::optional<Format> sniff_format(std::span<const uint8_t> bytes) {
  // Every signature starts with a different byte, so at most one format can match and the order
  // does not affect the answer.
  for (Format f : {Format::Png, Format::Jpeg, Format::Gif, Format::WebP, Format::Tiff, Format::Bmp})
    if (has_signature(bytes, f)) return f;
  return std::nullopt;
}

std::expected<Image, std::string> decode_memory(std::span<const uint8_t> bytes, Format format) {
  // The named format must match the data: a PNG renamed to .jpg is refused, not decoded as a PNG.
  if (!has_signature(bytes, format))
    return std::unexpected(std::string("the data is not a valid ") + format_name(format) + " image");
  if (auto dims = announced_size(bytes, format); dims && dims->w * dims->h > kMaxPixels)
    return std::unexpected(kTooLarge);
  if (format == Format::Gif) return decode_gif(bytes);
  try {
    // imdecode wants a Mat header; it only reads the bytes.
    cv::Mat raw(1, static_cast<int>(bytes.size()), CV_8U, const_cast<uint8_t*>(bytes.data()));
    // IMREAD_UNCHANGED keeps the alpha channel and the sample depth, which from_mat then converts.
    cv::Mat m = codecs::imdecode(raw, cv::IMREAD_UNCHANGED);
    if (m.empty() || m.cols <= 0 || m.rows <= 0)
      return std::unexpected(std::string("the ") + format_name(format) + " data is corrupt or truncated");
    return from_mat(m, format);
  } catch (const cv::Exception&) {
    return std::unexpected(std::string("the ") + format_name(format) + " data is corrupt or truncated");
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory while decoding ") + format_name(format) + " data");
  }
}

std::expected<Image, std::string> decode_memory(std::span<const uint8_t> bytes) {
  auto f = sniff_format(bytes);
  if (!f) return std::unexpected(std::string("unsupported image format"));
  return decode_memory(bytes, *f);
}

std::expected<Image, std::string> decode_file(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::unexpected(os_error(errno));
  std::vector<uint8_t> bytes;
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  // errno is saved before fclose, which may overwrite it.
  int read_error = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (read_error) return std::unexpected(os_error(read_error));
  // The extension is looked at only after reading, so a file that cannot be read reports the
  // system's error even when its extension is unsupported too.
  auto format = format_from_extension(path);
  if (!format) {
    std::string ext = path.extension().string();
    if (ext.empty()) return std::unexpected(std::string("unsupported image format: the file name has no extension"));
    return std::unexpected("unsupported image format: file extension \"" + ext + "\"");
  }
  return decode_memory(bytes, *format);
}

}  // namespace imaging
