/*
 * Converts job and provider records to JSON, and job parameters from it. Writing goes through
 * ObjectWriter, which appends to a string, so members appear in the order of the calls and absent
 * optional ones are left out instead of written as null. Reading goes by a table of keys whose
 * positions match the fields, and takes an object by name or an array by position; it stops at the
 * first bad field and returns its message.
 */
#include "saas/records.hpp"

#include "util/json.hpp"

namespace saas {

namespace {

// Builds one object member by member, commas between them.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
  // The closing brace is written here, so the text is complete only once the writer is gone. A
  // copy would write a second brace, which is why copying is deleted.
  ~ObjectWriter() { out_.push_back('}'); }
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  // The value is appended without escaping, so it must already be a complete JSON value; plain
  // strings have to go through text().
  void raw(const char* key, std::string_view json) {
    if (!first_) out_.push_back(',');
    first_ = false;
    util::append_json_string(out_, key);
    out_.push_back(':');
    out_.append(json);
  }
  void text(const char* key, std::string_view value) {
    std::string literal;
    util::append_json_string(literal, value);
    raw(key, literal);
  }
  void optional_text(const char* key, const std::optional<std::string>& value) {
    if (value) text(key, *value);
  }
  void integer(const char* key, const std::optional<int64_t>& value) {
    if (value) raw(key, std::to_string(*value));
  }

 private:
  std::string& out_;
  bool first_ = true;
};

void append_provider(std::string& out, const ProviderInfo& p) {
  ObjectWriter o(out);
  o.text("id", p.id);
  o.text("name", p.name);
  o.optional_text("description", p.description);
  o.raw("isAsync", p.is_async ? "true" : "false");
}

// The position in this list is the field's index in optional_param and read_param and its place in
// the array form. A new field therefore changes the count, both lists, the "9 elements" message
// and write_json together.
constexpr size_t kParamFields = 9;
const char* const kParamKeys[kParamFields] = {"providerId", "storageId", "documentUrl", "documentBase64", "mime",
                                              "name",       "prompt",    "model",       "documentType"};

// Field `index` of the record, in declaration order.
std::optional<std::string>& optional_param(CreateJobParams& p, size_t index) {
  // Slot 0 is null because the id is a plain string, not an optional one; callers must pass an
  // index from 1 to 8.
  std::optional<std::string>* fields[] = {nullptr, &p.storage_id, &p.document_url, &p.document_base64, &p.mime,
                                          &p.name, &p.prompt, &p.model, &p.document_type};
  return *fields[index];
}

// Reads one field; the required id accepts only a string, the others also null (absent).
std::optional<std::string> read_param(CreateJobParams& p, size_t index, const nlohmann::json& v) {
  // For index 0 a null goes on to the type check and is rejected there. The function returns the
  // error text, or nothing when the field was accepted.
  if (index > 0 && v.is_null()) return std::nullopt;
  if (!v.is_string()) return util::invalid_type_message(v, "a string");
  if (index == 0) {
    p.provider_id = v.get<std::string>();
  } else {
    optional_param(p, index) = v.get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

std::expected<CreateJobParams, std::string> read_create_job_params(const nlohmann::json& value) {
  CreateJobParams p;
  if (value.is_object()) {
    bool has_id = false;
    // The object type keeps its keys sorted: they are examined in ascending byte order.
    for (const auto& [key, v] : value.items()) {
      // Unknown keys match no entry and are ignored. Given a number for both "mime" and
      // "providerId", the error is about "mime", which sorts first.
      for (size_t i = 0; i < kParamFields; ++i) {
        if (key != kParamKeys[i]) continue;
        if (auto error = read_param(p, i, v)) return std::unexpected(*error);
        has_id = has_id || i == 0;
      }
    }
    // Tested after the loop, so a wrong type in a known field is reported ahead of a missing id.
    if (!has_id) return std::unexpected(std::string("missing field `providerId`"));
    return p;
  }
  if (value.is_array()) {
    // The array form needs all nine places, with null for an absent field. Elements are read
    // before the length is judged: [5] fails on the type of its first element, ["x"] with "invalid
    // length 1".
    for (size_t i = 0; i < kParamFields; ++i) {
      if (i >= value.size()) {
        return std::unexpected("invalid length " + std::to_string(value.size()) +
                               ", expected struct CreateJobParams with 9 elements");
      }
      if (auto error = read_param(p, i, value[i])) return std::unexpected(*error);
    }
    if (value.size() > kParamFields) {
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    }
    return p;
  }
  return std::unexpected(util::invalid_type_message(value, "struct CreateJobParams"));
}

std::string json_text(const nlohmann::json& value) {
  // An indent of -1 gives compact output. The replace handler puts U+FFFD in place of malformed
  // UTF-8, where the default one would throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string write_json(const CreateJobParams& p) {
  std::string out;
  {
    // The inner scope ends the writer before the return; otherwise its brace could be added after
    // the string had been moved out.
    ObjectWriter o(out);
    o.text("providerId", p.provider_id);
    o.optional_text("storageId", p.storage_id);
    o.optional_text("documentUrl", p.document_url);
    o.optional_text("documentBase64", p.document_base64);
    o.optional_text("mime", p.mime);
    o.optional_text("name", p.name);
    o.optional_text("prompt", p.prompt);
    o.optional_text("model", p.model);
    o.optional_text("documentType", p.document_type);
  }
  return out;
}

std::string write_json(const JobResponse& job) {
  std::string out;
  {
    ObjectWriter o(out);
    o.text("id", job.id);
    o.text("status", job.status);
    // The result is JSON already and goes in unquoted; as text() it would become a string literal.
    if (job.result) o.raw("result", json_text(*job.result));
    o.optional_text("error", job.error);
    o.optional_text("providerId", job.provider_id);
    o.integer("createdAt", job.created_at);
    o.integer("updatedAt", job.updated_at);
  }
  return out;
}

std::string write_json(const ProviderInfo& provider) {
  std::string out;
  append_provider(out, provider);
  return out;
}

std::string write_json(const std::vector<ProviderInfo>& providers) {
  // An empty list comes out as "[]".
  std::string out = "[";
  for (size_t i = 0; i < providers.size(); ++i) {
    if (i) out.push_back(',');
    append_provider(out, providers[i]);
  }
  out.push_back(']');
  return out;
}

}  // namespace saas
