/*
 * Parses JSON text with a recursive-descent reader and fills typed records directly from it. A
 * cursor over the text is the only parsing state: the field readers, the record reader and the
 * generic value reader all move it forward, and none of them steps back. Tables of keys and reader
 * functions describe each record, so one routine handles both the object and the array form.
 * Errors travel as an exception from any depth to a single wrapper, which also rejects trailing
 * text and turns the byte count into a line and column.
 */
#include "saas/answer_reader.hpp"

#include <charconv>
#include <cstdlib>
#include <limits>

#include "util/json.hpp"
#include "util/text.hpp"

namespace saas {

namespace {

using Json = nlohmann::json;

// Arrays and objects nested deeper than this end the reading instead of the stack.
constexpr int kMaxDepth = 128;

// Thrown by the parser and the field readers, caught only in `guarded`. It carries a byte count
// instead of a line and column, so that the text is scanned for line breaks only when reading has
// failed.
struct ReadError {
  std::string what;
  size_t consumed;  // bytes read when reading stopped
};

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  // The byte as 0 to 255, or -1 at the end. The cast keeps a byte such as FF from turning into -1
  // where char is signed.
  int peek() const { return pos_ < s_.size() ? static_cast<unsigned char>(s_[pos_]) : -1; }
  bool at_end() const { return pos_ >= s_.size(); }
  void advance() { ++pos_; }

  void skip_ws() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }

  // An error about the byte under the cursor (or the end of the text).
  [[noreturn]] void fail(std::string what) const {
    // Counts the byte under the cursor as read, so the reported column is that of the offending
    // byte; at the end of the text there is none to add.
    throw ReadError{std::move(what), pos_ < s_.size() ? pos_ + 1 : s_.size()};
  }
  // An error about what was just read.
  [[noreturn]] void fail_here(std::string what) const { throw ReadError{std::move(what), pos_}; }

  void expect_end() {
    skip_ws();
    if (!at_end()) fail("trailing characters");
  }

  // Enters an object or array one level deeper.
  void enter(int depth) const {
    // The outermost container has depth 0, so 128 nested levels are accepted and the 129th fails
    // before its contents are read.
    if (depth >= kMaxDepth) fail("recursion limit exceeded");
  }

  // Reads any JSON value and leaves the cursor just behind it. `depth` is the level a container
  // starting here would have; containers pass `depth + 1` to their contents.
  Json value(int depth) {
    skip_ws();
    switch (peek()) {
      case -1: fail("EOF while parsing a value");
      case '{': return object(depth);
      case '[': return array(depth);
      case '"': return Json(string());
      case 't': literal("true"); return Json(true);
      case 'f': literal("false"); return Json(false);
      case 'n': literal("null"); return Json(nullptr);
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return number();
        fail("expected value");
    }
  }

  // Consumes a null and returns true, or leaves the cursor on the first byte of another value. An
  // "n" commits to the whole word, so "no" is an error, not a false.
  bool null_literal() {
    skip_ws();
    if (peek() != 'n') return false;
    literal("null");
    return true;
  }

  // The opening quote is under the cursor.
  std::string string() {
    advance();
    std::string out;
    for (;;) {
      const size_t start = pos_;
      while (pos_ < s_.size() && s_[pos_] != '"' && s_[pos_] != '\\' && static_cast<unsigned char>(s_[pos_]) >= 0x20)
        ++pos_;
      const std::string_view run = s_.substr(start, pos_ - start);
      // A run ends only at an ASCII byte or the end of the text, and such a byte is never inside a
      // UTF-8 sequence, so checking each run by itself cannot split a valid character.
      if (!util::is_valid_utf8(run)) fail_here("invalid unicode code point");
      out.append(run);
      const int c = peek();
      if (c == -1) fail("EOF while parsing a string");
      if (c == '"') {
        advance();
        return out;
      }
      if (c != '\\') fail("control character (\\u0000-\\u001F) found while parsing a string");
      advance();
      escape(out);
    }
  }

  // Opening brace under the cursor; `member` reads the value of each key and returns true when
  // it took it, false to have it read as any JSON and dropped.
  template <class Member>
  void members(int depth, Member member) {
    enter(depth);
    advance();
    skip_ws();
    if (peek() == '}') {
      advance();
      return;
    }
    for (;;) {
      skip_ws();
      if (peek() == -1) fail("EOF while parsing an object");
      if (peek() != '"') fail("key must be a string");
      std::string key = string();
      skip_ws();
      if (peek() == -1) fail("EOF while parsing an object");
      if (peek() != ':') fail("expected `:`");
      advance();
      // The value of an unwanted key is still parsed in full, so malformed JSON there fails the
      // whole reading.
      if (!member(key)) value(depth + 1);
      skip_ws();
      const int c = peek();
      if (c == ',') {
        advance();
        skip_ws();
        // Checked here because the loop would otherwise report the brace as a key that is not a
        // string.
        if (peek() == '}') fail("trailing comma");
        continue;
      }
      if (c == '}') {
        advance();
        return;
      }
      if (c == -1) fail("EOF while parsing an object");
      fail("expected `,` or `}`");
    }
  }

  // Before element `index` of an array whose opening bracket was read: true when an element
  // follows, false when the closing bracket was read.
  bool next_element(size_t index) {
    skip_ws();
    if (peek() == ']') {
      advance();
      return false;
    }
    // The first element has no comma before it. In "[,1]" the comma is therefore left for the
    // element's reader, which rejects it.
    if (index > 0) {
      if (peek() == -1) fail("EOF while parsing a list");
      if (peek() != ',') fail("expected `,` or `]`");
      advance();
      skip_ws();
      if (peek() == ']') fail("trailing comma");
    }
    if (peek() == -1) fail("EOF while parsing a list");
    return true;
  }

  // The array has taken all the elements its record has: only its end may follow.
  void close_array() {
    skip_ws();
    if (peek() == ']') {
      advance();
      return;
    }
    if (peek() == -1) fail("EOF while parsing a list");
    if (peek() == ',') fail("trailing characters");
    fail("expected `,` or `]`");
  }

  std::string position(size_t consumed) const {
    size_t line = 1, line_start = 0;
    for (size_t i = 0; i < consumed && i < s_.size(); ++i) {
      if (s_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(consumed - line_start);
  }

 private:
  Json object(int depth) {
    Json out = Json::object();
    members(depth, [&](const std::string& key) {
      out[key] = value(depth + 1);  // a repeated key keeps its later value
      return true;
    });
    return out;
  }

  Json array(int depth) {
    enter(depth);
    advance();
    Json out = Json::array();
    for (size_t i = 0; next_element(i); ++i) out.push_back(value(depth + 1));
    return out;
  }

  // Stops behind the last letter without looking further: in "nullx" the "x" is left for the
  // caller to reject.
  void literal(std::string_view word) {
    for (const char c : word) {
      if (peek() == -1) fail("EOF while parsing a value");
      if (peek() != static_cast<unsigned char>(c)) fail("expected ident");
      advance();
    }
  }

  // May read nothing; where a digit is mandatory, `number` tests for it first.
  void digits() {
    while (peek() >= '0' && peek() <= '9') advance();
  }

  Json number() {
    const size_t start = pos_;
    const bool negative = peek() == '-';
    if (negative) advance();
    if (peek() == '0') {
      // Nothing may follow a leading zero but a fraction or an exponent. Of "01" only the "0" is
      // read, and the "1" fails as an unexpected byte in whatever encloses the number.
      advance();
    } else if (peek() >= '1' && peek() <= '9') {
      digits();
    } else {
      fail(peek() == -1 ? "EOF while parsing a value" : "invalid number");
    }
    bool integral = true;
    if (peek() == '.') {
      integral = false;
      advance();
      if (!(peek() >= '0' && peek() <= '9')) fail(peek() == -1 ? "EOF while parsing a value" : "invalid number");
      digits();
    }
    if (peek() == 'e' || peek() == 'E') {
      integral = false;
      advance();
      if (peek() == '+' || peek() == '-') advance();
      if (!(peek() >= '0' && peek() <= '9')) fail(peek() == -1 ? "EOF while parsing a value" : "invalid number");
      digits();
    }
    const std::string_view text = s_.substr(start, pos_ - start);
    if (integral) {
      // Negative integers become signed and all others unsigned, a difference `optional_i64_field`
      // relies on. An integer outside its 64-bit range falls through and is read as a double, as
      // 18446744073709551616 is.
      if (negative) {
        int64_t v = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec == std::errc() && p == text.data() + text.size()) return Json(v);
      } else {
        uint64_t v = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec == std::errc() && p == text.data() + text.size()) return Json(v);
      }
    }
    // The copy supplies the terminating zero that strtod needs and a view does not have. An
    // overflow such as 1e400 comes back as infinity and is refused.
    const double d = std::strtod(std::string(text).c_str(), nullptr);
    if (d == std::numeric_limits<double>::infinity() || d == -std::numeric_limits<double>::infinity())
      fail_here("number out of range");
    return Json(d);
  }

  unsigned hex4() {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const int c = peek();
      if (c == -1) fail("EOF while parsing a string");
      unsigned d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else fail("invalid escape");
      v = v * 16 + d;
      advance();
    }
    return v;
  }

  // The backslash was read.
  void escape(std::string& out) {
    const int c = peek();
    if (c == -1) fail("EOF while parsing a string");
    advance();
    switch (c) {
      case '"': out.push_back('"'); return;
      case '\\': out.push_back('\\'); return;
      case '/': out.push_back('/'); return;
      case 'b': out.push_back('\b'); return;
      case 'f': out.push_back('\f'); return;
      case 'n': out.push_back('\n'); return;
      case 'r': out.push_back('\r'); return;
      case 't': out.push_back('\t'); return;
      case 'u': break;
      default: fail_here("invalid escape");
    }
    unsigned cp = hex4();
    if (cp >= 0xDC00 && cp <= 0xDFFF) fail_here("lone leading surrogate in hex escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (peek() != '\\') fail_here("lone leading surrogate in hex escape");
      advance();
      if (peek() != 'u') fail_here("lone leading surrogate in hex escape");
      advance();
      const unsigned low = hex4();
      if (low < 0xDC00 || low > 0xDFFF) fail_here("lone leading surrogate in hex escape");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    util::append_utf8(out, cp);
  }

  std::string_view s_;
  size_t pos_ = 0;
};

// ---- typed fields ----

std::string text_field(Parser& p) {
  p.skip_ws();
  if (p.peek() == '"') return p.string();
  // A value of the wrong type is read to its end first, so that the message can describe it and
  // the position lies behind it. Malformed JSON is reported as such instead. The depth is 1
  // because the record around the field has depth 0.
  const Json v = p.value(1);
  p.fail_here(util::invalid_type_message(v, "a string"));
}

std::optional<std::string> optional_text_field(Parser& p) {
  if (p.null_literal()) return std::nullopt;
  return text_field(p);
}

std::optional<int64_t> optional_i64_field(Parser& p) {
  if (p.null_literal()) return std::nullopt;
  const Json v = p.value(1);
  // nlohmann's is_number_integer is also true for unsigned values, hence the second test. What
  // passes here is negative; zero and above go through the range check below, where
  // 9223372036854775808 is the first value refused. A number with a fraction or exponent, even
  // 1.0, is an invalid type.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return static_cast<int64_t>(v.get<uint64_t>());
    p.fail_here("invalid value: " + util::describe_json_value(v) + ", expected i64");
  }
  p.fail_here(util::invalid_type_message(v, "i64"));
}

// Unlike the optional fields, this one takes null as an invalid type.
bool bool_field(Parser& p) {
  const Json v = p.value(1);
  if (!v.is_boolean()) p.fail_here(util::invalid_type_message(v, "a boolean"));
  return v.get<bool>();
}

// A null gives the same empty result as a key that is absent.
std::optional<Json> optional_json_field(Parser& p) {
  Json v = p.value(1);
  if (v.is_null()) return std::nullopt;
  return v;
}

// ---- records ----

template <class Record>
struct Field {
  const char* key;
  void (*read)(Parser&, Record&);
};

// Describes a record to `read_record`. The order of `fields` matters: it gives the positions in
// the array form, and the required fields must come first. `required` applies to the object form
// only, `min_elements` to the array form only.
template <class Record>
struct Shape {
  const char* name;                        // "JobResponse"
  std::vector<Field<Record>> fields;       // declaration order
  size_t required;                         // the first `required` fields must be present
  size_t min_elements;                     // of the array form
  size_t expected_elements;                // named in the invalid-length message
};

template <class Record>
Record read_record(Parser& p, const Shape<Record>& shape) {
  Record record{};
  p.skip_ws();
  const int c = p.peek();
  if (c == '{') {
    std::vector<bool> seen(shape.fields.size(), false);
    // Keys may come in any order and unknown ones are skipped. A repeated known key is an error,
    // whereas in a generic object the later value wins.
    p.members(0, [&](const std::string& key) {
      for (size_t i = 0; i < shape.fields.size(); ++i) {
        if (key != shape.fields[i].key) continue;
        if (seen[i]) p.fail_here("duplicate field `" + key + "`");
        seen[i] = true;
        shape.fields[i].read(p, record);
        return true;
      }
      return false;
    });
    for (size_t i = 0; i < shape.required; ++i) {
      if (!seen[i]) p.fail_here("missing field `" + std::string(shape.fields[i].key) + "`");
    }
    return record;
  }
  if (c == '[') {
    p.enter(0);
    p.advance();
    for (size_t i = 0; i < shape.fields.size(); ++i) {
      if (!p.next_element(i)) {
        // The array may end early once `min_elements` fields are read; the remaining ones keep the
        // values `record` was initialised with.
        if (i >= shape.min_elements) return record;
        p.fail_here("invalid length " + std::to_string(i) + ", expected struct " + shape.name + " with " +
                    std::to_string(shape.expected_elements) + " elements");
      }
      shape.fields[i].read(p, record);
    }
    p.close_array();
    return record;
  }
  if (c == -1) p.fail("EOF while parsing a value");
  const Json v = p.value(0);
  p.fail_here(util::invalid_type_message(v, std::string("struct ") + shape.name));
}

// The object form needs only "id" and "status", but the array form needs all seven elements, with
// null standing for an empty optional one. The table is built on the first call and shared
// afterwards.
const Shape<JobResponse>& job_shape() {
  static const Shape<JobResponse> shape{
      "JobResponse",
      {
          {"id", [](Parser& p, JobResponse& r) { r.id = text_field(p); }},
          {"status", [](Parser& p, JobResponse& r) { r.status = text_field(p); }},
          {"result", [](Parser& p, JobResponse& r) { r.result = optional_json_field(p); }},
          {"error", [](Parser& p, JobResponse& r) { r.error = optional_text_field(p); }},
          {"providerId", [](Parser& p, JobResponse& r) { r.provider_id = optional_text_field(p); }},
          {"createdAt", [](Parser& p, JobResponse& r) { r.created_at = optional_i64_field(p); }},
          {"updatedAt", [](Parser& p, JobResponse& r) { r.updated_at = optional_i64_field(p); }},
      },
      2,
      7,
      7};
  return shape;
}

// The array form may leave out "isAsync": three elements are accepted, while two fail with
// "invalid length 2, expected struct ProviderInfo with 4 elements".
const Shape<ProviderInfo>& provider_shape() {
  static const Shape<ProviderInfo> shape{
      "ProviderInfo",
      {
          {"id", [](Parser& p, ProviderInfo& r) { r.id = text_field(p); }},
          {"name", [](Parser& p, ProviderInfo& r) { r.name = text_field(p); }},
          {"description", [](Parser& p, ProviderInfo& r) { r.description = optional_text_field(p); }},
          {"isAsync", [](Parser& p, ProviderInfo& r) { r.is_async = bool_field(p); }},
      },
      2,
      3,
      4};
  return shape;
}

// Runs `fn` on a fresh parser and requires that only white space follows what it read. Only
// ReadError becomes an error result; other exceptions, such as std::bad_alloc, pass to the caller.
template <class Fn>
auto guarded(std::string_view text, Fn fn) -> std::expected<decltype(fn(std::declval<Parser&>())), std::string> {
  Parser p(text);
  try {
    auto result = fn(p);
    p.expect_end();
    return result;
  } catch (const ReadError& e) {
    return std::unexpected(e.what + p.position(e.consumed));
  }
}

}  // namespace

std::expected<JobResponse, std::string> read_job_response(std::string_view text) {
  return guarded(text, [](Parser& p) { return read_record(p, job_shape()); });
}

std::expected<std::vector<ProviderInfo>, std::string> read_provider_list(std::string_view text) {
  return guarded(text, [](Parser& p) {
    p.skip_ws();
    if (p.peek() == -1) p.fail("EOF while parsing a value");
    if (p.peek() != '[') {
      const Json v = p.value(0);
      p.fail_here(util::invalid_type_message(v, "a sequence"));
    }
    p.enter(0);
    p.advance();
    std::vector<ProviderInfo> list;
    // One bad record fails the whole list; the records read before it are discarded.
    for (size_t i = 0; p.next_element(i); ++i) list.push_back(read_record(p, provider_shape()));
    return list;
  });
}

std::expected<nlohmann::json, std::string> read_json_value(std::string_view text) {
  return guarded(text, [](Parser& p) { return p.value(0); });
}

}  // namespace saas
