// The order in which a PDF file writes the entries of a page's XObject dictionary. qpdf's
// object model keeps dictionary entries sorted by key, so the order is read from the file's bytes.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ocr::pdf {

// The keys of `page`'s /Resources /XObject dictionary as `file` (the bytes `doc` was loaded
// from) stores them, each once, at its first place. Nothing when the order cannot be read,
// or when what is read does not name the same keys as the document model has.
std::optional<std::vector<std::string>> xobject_keys_in_file_order(QPDF& doc, std::string_view file,
                                                                   QPDFObjectHandle page);

}  // namespace ocr::pdf
