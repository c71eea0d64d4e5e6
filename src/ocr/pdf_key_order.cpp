/*
 * Reads the raw text of a PDF's objects to learn the order in which a page's XObject names are
 * written. The lookup runs from the page object to its /Resources, then to the /XObject
 * dictionary, and follows a reference at either step. FileObjects finds an object through qpdf's
 * cross-reference table, and a fresh Reader turns its tokens into a Value tree. The names found
 * are then checked against qpdf's own view of the same dictionary. Whatever cannot be read ends as
 * an empty optional, never as a partial order.
 */
#include "ocr/pdf_key_order.hpp"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

namespace ocr::pdf {

namespace {

using Token = QPDFTokenizer::Token;

// A direct value as written: a dictionary with its entries in file order, a reference, or
// anything else (which only has to be stepped over).
struct Value {
  enum class Kind { Dictionary, Reference, Other } kind = Kind::Other;
  // A vector rather than a map, because it keeps file order and repeated keys. It may also be
  // declared while Value is still incomplete, which lets a Value contain others.
  std::vector<std::pair<std::string, Value>> entries;
  QPDFObjGen reference;

  // Linear search, so the first of several equal keys wins. The pointer is valid only as long as
  // this Value lives and its entries stay unchanged.
  const Value* find(const std::string& key) const {
    for (const auto& [k, v] : entries) {
      if (k == key) return &v;
    }
    return nullptr;
  }
};

// Counted per Reader, and each object read gets a new one, so the budget does not add up across
// objects.
constexpr size_t kMaxTokens = 1 << 20;  // a bound on what one object may hold
// The outermost value has depth 0, so depth 64 is still read and depth 65 makes the whole read
// fail. This keeps the recursion from exhausting the stack.
constexpr int kMaxDepth = 64;

// Recursive-descent parser over one input, beginning at a given offset. Tokens come through
// next(), which empties the look-ahead queue before it reads further, so peeked tokens are never
// lost. The input's position is shared with whoever else holds it, so two Readers on one input
// must not take turns.
class Reader {
 public:
  Reader(std::shared_ptr<InputSource> input, qpdf_offset_t offset) : input_(std::move(input)) {
    input_->seek(offset, SEEK_SET);
  }

  // One complete value; nothing when the bytes do not hold one.
  std::optional<Value> value(int depth = 0) {
    if (depth > kMaxDepth) return std::nullopt;
    auto t = next();
    if (!t) return std::nullopt;
    switch (t->getType()) {
      case QPDFTokenizer::tt_dict_open: return dictionary(depth);
      // The elements are parsed only to find the matching close bracket and are then dropped. The
      // close is peeked first because value() would reject it as a token that cannot begin a
      // value.
      case QPDFTokenizer::tt_array_open: {
        for (;;) {
          auto peeked = peek();
          if (!peeked) return std::nullopt;
          if (peeked->getType() == QPDFTokenizer::tt_array_close) {
            take();
            return Value{};
          }
          if (!value(depth + 1)) return std::nullopt;
        }
      }
      case QPDFTokenizer::tt_integer: {
        // "N G R" is a reference; a lone integer is a number.
        auto second = peek(0), third = peek(1);
        // For "12 0 R" both peeked tokens fit, and the take() calls below consume them. For "[1 2
        // 3]" the 1 sees 2 and 3, is taken as a plain number, and the 2 and 3 stay queued for the
        // next calls. A failed peek, as at the end of the data, also leaves a plain number.
        if (second && third && second->getType() == QPDFTokenizer::tt_integer && third->isWord("R")) {
          Value v;
          v.kind = Value::Kind::Reference;
          v.reference = QPDFObjGen(std::stoi(t->getValue()), std::stoi(second->getValue()));
          take();
          take();
          return v;
        }
        return Value{};
      }
      case QPDFTokenizer::tt_name:
      case QPDFTokenizer::tt_real:
      case QPDFTokenizer::tt_string:
      case QPDFTokenizer::tt_null:
      case QPDFTokenizer::tt_bool: return Value{};
      // A closing token or a stray word where a value is due. In "<< /A >>" the key /A is followed
      // by the close, so the entire dictionary is given up.
      default: return std::nullopt;
    }
  }

  // "N G obj" before an object stored at its own place in the file.
  bool object_header(QPDFObjGen og) {
    // The three reads are sequenced left to right, as separate declarators are. The type tests
    // come before std::stoi, which throws on text that is not a number.
    auto n = next(), g = next(), word = next();
    return n && g && word && n->getType() == QPDFTokenizer::tt_integer &&
           g->getType() == QPDFTokenizer::tt_integer && word->isWord("obj") && std::stoi(n->getValue()) == og.getObj() &&
           std::stoi(g->getValue()) == og.getGen();
  }

  std::optional<long long> integer() {
    auto t = next();
    if (!t || t->getType() != QPDFTokenizer::tt_integer) return std::nullopt;
    return std::stoll(t->getValue());
  }

 private:
  // Called after the opening token has been consumed. Keys and values must alternate until the
  // close, and one bad entry discards the whole dictionary.
  std::optional<Value> dictionary(int depth) {
    Value v;
    v.kind = Value::Kind::Dictionary;
    for (;;) {
      auto key = next();
      if (!key) return std::nullopt;
      if (key->getType() == QPDFTokenizer::tt_dict_close) return v;
      if (key->getType() != QPDFTokenizer::tt_name) return std::nullopt;
      auto entry = value(depth + 1);
      if (!entry) return std::nullopt;
      v.entries.emplace_back(key->getValue(), std::move(*entry));
    }
  }

  std::optional<Token> read() {
    if (++count_ > kMaxTokens) return std::nullopt;
    // The last argument allows bad tokens to be returned instead of thrown, so malformed bytes
    // arrive here as tt_bad and become an empty result.
    Token t = tokenizer_.readToken(input_, "XObject order", true);
    const auto type = t.getType();
    if (type == QPDFTokenizer::tt_bad || type == QPDFTokenizer::tt_eof) return std::nullopt;
    return t;
  }
  std::optional<Token> next() {
    if (!ahead_.empty()) {
      Token t = ahead_.front();
      ahead_.erase(ahead_.begin());
      return t;
    }
    return read();
  }
  // Fills the queue up to index i, so peek(1) may read two tokens. If the second read fails, the
  // first stays queued.
  std::optional<Token> peek(size_t i = 0) {
    while (ahead_.size() <= i) {
      auto t = read();
      if (!t) return std::nullopt;
      ahead_.push_back(*t);
    }
    return ahead_[i];
  }
  void take() { (void)next(); }

  std::shared_ptr<InputSource> input_;
  QPDFTokenizer tokenizer_;
  std::vector<Token> ahead_;
  size_t count_ = 0;
};

// Finds objects by number and parses them from bytes. It views the caller's file data without
// copying, so that data and the QPDF must outlive it.
class FileObjects {
 public:
  FileObjects(QPDF& doc, std::string_view file)
      : doc_(doc),
        buffer_(reinterpret_cast<unsigned char*>(const_cast<char*>(file.data())), file.size()),
        file_(std::make_shared<BufferInputSource>("PDF", &buffer_)),
        xref_(doc.getXRefTable()) {}

  // The object `og` as written, from its place in the file or in its object stream.
  std::optional<Value> object(QPDFObjGen og) {
    const auto entry = xref_.find(og);
    if (entry == xref_.end()) return std::nullopt;
    // Type 1 entries give a byte offset in the file. The header check there rejects an offset that
    // leads to some other object.
    if (entry->second.getType() == 1) {
      Reader reader(file_, entry->second.getOffset());
      if (!reader.object_header(og)) return std::nullopt;
      return reader.value();
    }
    if (entry->second.getType() != 2) return std::nullopt;
    QPDFObjectHandle stream = doc_.getObjectByID(entry->second.getObjStreamNumber(), 0);
    if (!stream.isStream()) return std::nullopt;
    QPDFObjectHandle dict = stream.getDict();
    if (!dict.getKey("/N").isInteger() || !dict.getKey("/First").isInteger()) return std::nullopt;
    const long long count = dict.getKey("/N").getIntValue(), first = dict.getKey("/First").getIntValue();
    // Decodes the stream's filters. The bytes are copied into the input source below, so they do
    // not depend on this buffer.
    auto data = stream.getStreamData(qpdf_dl_generalized);
    auto contents = std::make_shared<BufferInputSource>(
        "object stream", std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
    // The stream begins with pairs of object number and offset (from /First).
    Reader header(contents, 0);
    for (long long i = 0; i < count; ++i) {
      auto number = header.integer(), offset = header.integer();
      if (!number || !offset) return std::nullopt;
      // Both the number and the position must agree with the cross-reference entry. With /First 40
      // and a pair offset of 15 the object is read at 55. The new Reader moves the position shared
      // with `header`, which is therefore not used again.
      if (*number == og.getObj() && i == entry->second.getObjStreamIndex()) {
        Reader reader(contents, first + *offset);
        return reader.value();
      }
    }
    return std::nullopt;
  }

  // The dictionary that `v` is, or that it refers to.
  std::optional<Value> dictionary(const Value* v) {
    // A null pointer is what find() gives for a missing key. Only one reference is followed, so a
    // reference to a reference yields nothing.
    if (!v) return std::nullopt;
    if (v->kind == Value::Kind::Reference) {
      auto target = object(v->reference);
      if (!target || target->kind != Value::Kind::Dictionary) return std::nullopt;
      return target;
    }
    if (v->kind != Value::Kind::Dictionary) return std::nullopt;
    return *v;
  }

 private:
  QPDF& doc_;
  // Must be declared before file_, which keeps a pointer to it.
  Buffer buffer_;
  std::shared_ptr<BufferInputSource> file_;
  std::map<QPDFObjGen, QPDFXRefEntry> xref_;
};

}  // namespace

std::optional<std::vector<std::string>> xobject_keys_in_file_order(QPDF& doc, std::string_view file,
                                                                   QPDFObjectHandle page) {
  try {
    // A direct page has no object number to look up.
    if (!page.isIndirect()) return std::nullopt;
    FileObjects objects(doc, file);
    auto page_value = objects.object(page.getObjGen());
    if (!page_value || page_value->kind != Value::Kind::Dictionary) return std::nullopt;
    // Only the page's own entry counts. Resources inherited from a parent node are not searched,
    // and the result is then empty.
    auto resources = objects.dictionary(page_value->find("/Resources"));
    if (!resources) return std::nullopt;
    auto xobjects = objects.dictionary(resources->find("/XObject"));
    if (!xobjects) return std::nullopt;

    std::vector<std::string> keys;
    std::set<std::string> seen;
    for (const auto& [key, value] : xobjects->entries) {
      if (seen.insert(key).second) keys.push_back(key);
    }
    // What was read must be the dictionary the document model holds (a repaired or updated
    // file could differ); a key with a null value is no entry of it.
    std::set<std::string> model;
    for (const auto& [key, value] : page.getKey("/Resources").getKey("/XObject").ditems()) model.insert(key);
    std::set<std::string> read(keys.begin(), keys.end());
    // Names the model lacks are dropped first, so the comparison below fails only when the model
    // has a name that was not read. With keys /C, /B, /A in the file and /A, /C in the model, the
    // result is /C, /A.
    for (auto it = read.begin(); it != read.end();) it = model.count(*it) ? std::next(it) : read.erase(it);
    if (read != model) return std::nullopt;
    std::erase_if(keys, [&](const std::string& k) { return !model.count(k); });
    return keys;
  } catch (const std::exception&) {
    // Covers numbers too large for std::stoi as well as errors thrown by qpdf; to the caller each
    // means that the order is unknown.
    return std::nullopt;
  }
}

}  // namespace ocr::pdf
