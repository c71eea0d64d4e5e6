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
#include <string>
#include <vector>

namespace fixture {

struct Image {
  std::string data;                        // the stream data exactly as stored
  std::string filter;                      // PDF syntax of /Filter; empty: no /Filter entry
  long long width = 2;
  long long height = 2;
  std::string color_space = "/DeviceRGB";  // PDF syntax; empty: no /ColorSpace entry
  bool width_as_reference = false;         // /Width as an indirect object
  bool subtype_as_reference = false;       // /Subtype as an indirect object
};

struct Page {
  std::string text;  // drawn in Helvetica at the top of the page; empty: no text
  std::vector<Image> images;
};

inline std::string deflate(const std::string& raw) {
  Pl_Buffer out("deflated");
  Pl_Flate flate("deflate", &out, Pl_Flate::a_deflate);
  flate.write(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  flate.finish();
  auto buffer = out.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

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
  QPDFObjectHandle font =
      pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  QPDFPageDocumentHelper doc(pdf);
  for (const Page& page : pages) {
    std::string content;
    if (!page.text.empty()) content += "BT /F1 24 Tf 72 720 Td (" + escape_pdf_string(page.text) + ") Tj ET\n";
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    for (std::size_t i = 0; i < page.images.size(); ++i) {
      const Image& im = page.images[i];
      const std::string name = "/Im" + std::to_string(i + 1);
      QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf);
      QPDFObjectHandle filter = im.filter.empty() ? QPDFObjectHandle::newNull() : QPDFObjectHandle::parse(im.filter);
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
  writer.setStreamDataMode(qpdf_s_preserve);
  writer.setStaticID(true);
  writer.write();
}

}  // namespace fixture
