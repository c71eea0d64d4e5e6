// Writes small PDF files for the tests with qpdf's object model and writer.
#pragma once

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fixture {

// The defaults describe a 2x2 RGB image at 8 bits per component, which needs 2 * 2 * 3 = 12 bytes
// once decoded. The tests fill this struct by position, so the order of the fields is part of its
// interface. Nothing checks `data` against the other fields, which lets a test describe an image
// whose data and claims disagree.
struct Image {
  std::string data;                        // the stream data exactly as stored
  std::string filter;                      // PDF syntax of /Filter; empty: no /Filter entry
  long long width = 2;
  long long height = 2;
  std::string color_space = "/DeviceRGB";  // PDF syntax; empty: no /ColorSpace entry
  bool width_as_reference = false;         // /Width as an indirect object
  bool subtype_as_reference = false;       // /Subtype as an indirect object
};

// The position in `images` decides the resource name: the first becomes /Im1, the second /Im2.
struct Page {
  std::string text;  // drawn in Helvetica at the top of the page; empty: no text
  std::vector<Image> images;
};

// Returns a zlib stream, the format /FlateDecode expects. `out` is declared before `flate` because
// `flate` keeps a pointer to it.
inline std::string deflate(const std::string& raw) {
  Pl_Buffer out("deflated");
  Pl_Flate flate("deflate", &out, Pl_Flate::a_deflate);
  flate.write(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  // Flushes what zlib still holds and finishes the buffer behind it. The buffer can't be taken
  // before this.
  flate.finish();
  auto buffer = out.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// Parentheses delimit a PDF literal string and the backslash escapes, so these three get a
// backslash in front: "a)b" becomes "a\)b". Without it an unbalanced ")" would end the string
// early. Other bytes pass unchanged.
inline std::string escape_pdf_string(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

inline void write_pdf(const std::filesystem::path& file, const std::vector<Page>& pages) {
  QPDF pdf;
  pdf.emptyPDF();
  // One indirect font object serves all the pages; each page's /F1 entry refers to it.
  QPDFObjectHandle font =
      pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  QPDFPageDocumentHelper doc(pdf);
  for (const Page& page : pages) {
    std::string content;
    // The origin is the lower left corner, so 72 720 lies 72 points from the left edge and 72
    // below the top of the 792 point page.
    if (!page.text.empty()) content += "BT /F1 24 Tf 72 720 Td (" + escape_pdf_string(page.text) + ") Tj ET\n";
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    for (std::size_t i = 0; i < page.images.size(); ++i) {
      const Image& im = page.images[i];
      const std::string name = "/Im" + std::to_string(i + 1);
      // A stream made for a document is already an indirect object, so putting it into the XObject
      // dictionary below writes a reference, as PDF requires for streams.
      QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf);
      QPDFObjectHandle filter = im.filter.empty() ? QPDFObjectHandle::newNull() : QPDFObjectHandle::parse(im.filter);
      // Stores the bytes as they are; the filter is a label and encodes nothing. Data for
      // /FlateDecode must therefore have gone through deflate() first. A null filter leaves the
      // key out.
      stream.replaceStreamData(im.data, filter, QPDFObjectHandle::newNull());
      QPDFObjectHandle dict = stream.getDict();
      dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
      QPDFObjectHandle subtype = QPDFObjectHandle::newName("/Image");
      dict.replaceKey("/Subtype", im.subtype_as_reference ? pdf.makeIndirectObject(subtype) : subtype);
      QPDFObjectHandle width = QPDFObjectHandle::newInteger(im.width);
      dict.replaceKey("/Width", im.width_as_reference ? pdf.makeIndirectObject(width) : width);
      dict.replaceKey("/Height", QPDFObjectHandle::newInteger(im.height));
      dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
      if (!im.color_space.empty()) dict.replaceKey("/ColorSpace", QPDFObjectHandle::parse(im.color_space));
      xobjects.replaceKey(name, stream);
      // An image fills the unit square, so this matrix stretches it over the whole page. q and Q
      // confine the matrix to one image; without them the next one would be scaled by 612 and 792
      // again.
      content += "q 612 0 0 792 0 0 cm " + name + " Do Q\n";
    }
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", font);
    resources.replaceKey("/Font", fonts);
    if (!page.images.empty()) resources.replaceKey("/XObject", xobjects);
    QPDFObjectHandle p = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
    p.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    p.replaceKey("/Resources", resources);
    doc.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(p)), false);
  }
  QPDFWriter writer(pdf, file.c_str());
  // Keeps stream data and filters as set above. By default the writer compresses unfiltered
  // streams, and an image meant to have no /Filter would get one.
  writer.setStreamDataMode(qpdf_s_preserve);
  // A fixed /ID instead of one that differs from run to run.
  writer.setStaticID(true);
  writer.write();
}

// A PDF written byte by byte, for what qpdf's writer would change (it writes dictionary keys
// sorted). Object i + 1 has the body `objects[i]`; those marked `packed` go into one object
// stream, found through a cross-reference stream. Object 1 is the catalogue.
struct RawObject {
  // Copied without parsing; a stream object brings its own dictionary, "stream" and "endstream".
  std::string body;
  // Must stay false for a stream, which PDF doesn't allow inside an object stream.
  bool packed = false;
};

inline void write_raw_pdf(const std::filesystem::path& file, const std::vector<RawObject>& objects) {
  std::string out = "%PDF-1.5\n";
  const size_t count = objects.size();
  const size_t stream_number = count + 1, xref_number = count + 2;
  // Both are indexed by object number, with slot 0 unused; count + 3 slots reach up to
  // `xref_number`.
  std::vector<size_t> offsets(count + 3, 0), index_in_stream(count + 1, 0);
  std::string header, packed;
  size_t packed_count = 0;
  for (size_t i = 0; i < count; ++i) {
    if (objects[i].packed) {
      // The header holds pairs of object number and offset, counted from the end of the header. If
      // objects 5 and 6 are packed and the body of 5 has 44 characters, the header is "5 0 6 45 ":
      // 44 plus the newline gives 45, and /First is 9.
      header += std::to_string(i + 1) + " " + std::to_string(packed.size()) + " ";
      index_in_stream[i + 1] = packed_count++;
      packed += objects[i].body + "\n";
      continue;
    }
    // Taken before the object is appended, so that it points at the object's number.
    offsets[i + 1] = out.size();
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i].body + "\nendobj\n";
  }
  offsets[stream_number] = out.size();
  const std::string contents = header + packed;
  out += std::to_string(stream_number) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(packed_count) + " /First " +
         std::to_string(header.size()) + " /Length " + std::to_string(contents.size()) + " >>\nstream\n" + contents +
         "\nendstream\nendobj\n";
  // Rows of the cross-reference stream: type (1 byte), field 2 (4 bytes), field 3 (2 bytes).
  std::string rows;
  auto row = [&](int type, size_t a, size_t b) {
    rows += static_cast<char>(type);
    // Big-endian, as cross-reference streams require: offset 300 becomes the bytes 0, 0, 1, 44.
    for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((a >> shift) & 0xFF);
    rows += static_cast<char>((b >> 8) & 0xFF);
    rows += static_cast<char>(b & 0xFF);
  };
  offsets[xref_number] = out.size();
  // Object 0 heads the list of free objects, with generation 65535. Rows carry no object number,
  // so they must follow in order from 0 without a gap.
  row(0, 0, 65535);
  for (size_t n = 1; n <= count; ++n) {
    if (objects[n - 1].packed) {
      // A packed object is located by the number of its object stream and its index there, any
      // other by its byte offset and generation 0.
      row(2, stream_number, index_in_stream[n]);
    } else {
      row(1, offsets[n], 0);
    }
  }
  row(1, offsets[stream_number], 0);
  row(1, offsets[xref_number], 0);
  // /Size is one more than the highest object number. The stream also describes itself, which
  // works because its offset was recorded before its rows were built.
  out += std::to_string(xref_number) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xref_number + 1) +
         " /W [1 4 2] /Root 1 0 R /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
         "\nendstream\nendobj\nstartxref\n" + std::to_string(offsets[xref_number]) + "\n%%EOF\n";
  std::ofstream(file, std::ios::binary) << out;
}

}  // namespace fixture
