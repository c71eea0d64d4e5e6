/*
 * Checks the JSON arguments of a command, turns them into typed records, and turns result records
 * back into ordered JSON. Args finds one value in the payload and adds the argument and command
 * names to its errors. The record readers describe their fields in a Shape; read_shape checks them
 * through read_field and returns one slot per field in Shape order. Readers then pick slots by
 * index, so reordering a Shape means changing its reader too.
 */
#include "app/records.hpp"

#include <functional>

#include "util/json.hpp"

namespace app {

namespace {

std::string invalid_type(const Json& v, std::string_view expected) { return util::invalid_type_message(v, expected); }

enum class Kind { String, U64, CreateJobParams };

// When required is false, a String field may be absent or null. A U64 field accepts null whatever
// the flag says, so there the flag only governs absence.
struct Field {
  const char* key;
  Kind kind;
  bool required;
};

struct Shape {
  const char* name;
  std::vector<Field> fields;
};

// A field value after checking; the string form of strings, the number of u64 fields, and the
// canonical object of nested records.
using Slot = std::optional<Json>;

std::expected<Slot, std::string> read_field(const Field& f, const Json& v);

// Accepts a record as an object matched by key or as an array matched by position:
// {"baseUrl":"u","timeoutMs":5} and ["u",5] give the same slots.
std::expected<std::vector<Slot>, std::string> read_shape(const Json& value, const Shape& shape) {
  const std::string expectation = std::string("struct ") + shape.name;
  std::vector<Slot> slots(shape.fields.size());
  if (value.is_object()) {
    // Kept apart from the slots because a field given as null leaves its slot empty and yet was
    // present.
    std::vector<bool> seen(shape.fields.size(), false);
    // Entries come in ascending byte order of their keys (the object type keeps keys sorted).
    for (const auto& [key, v] : value.items()) {
      for (size_t i = 0; i < shape.fields.size(); ++i) {
        // Keys that match no field are skipped without an error.
        if (key != shape.fields[i].key) continue;
        auto slot = read_field(shape.fields[i], v);
        if (!slot) return std::unexpected(slot.error());
        slots[i] = std::move(*slot);
        seen[i] = true;
      }
    }
    // Runs after the fields that are present have been checked, so a wrong type is reported ahead
    // of a missing field.
    for (size_t i = 0; i < shape.fields.size(); ++i) {
      if (shape.fields[i].required && !seen[i])
        return std::unexpected("missing field `" + std::string(shape.fields[i].key) + "`");
    }
    return slots;
  }
  if (value.is_array()) {
    const size_t n = shape.fields.size();
    for (size_t i = 0; i < n; ++i) {
      // In array form optional fields must be present too. For SaasListProvidersArgs, ["u"] passes
      // field 0 and then fails with "invalid length 1, expected struct SaasListProvidersArgs with
      // 2 elements".
      if (i >= value.size()) {
        return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected " + expectation +
                               " with " + std::to_string(n) + " elements");
      }
      auto slot = read_field(shape.fields[i], value[i]);
      if (!slot) return std::unexpected(slot.error());
      slots[i] = std::move(*slot);
    }
    if (value.size() > n)
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    return slots;
  }
  return std::unexpected(invalid_type(value, expectation));
}

std::expected<Slot, std::string> read_field(const Field& f, const Json& v) {
  switch (f.kind) {
    case Kind::String:
      if (v.is_null() && !f.required) return Slot{};
      if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
      return Slot{v};
    case Kind::U64:
      if (v.is_null()) return Slot{};
      if (v.is_number_unsigned()) return Slot{v};
      // A whole number may be stored as signed even when it is not negative. 5 is converted to
      // unsigned, -1 is an invalid value, and 5.0 is a float and ends as an invalid type below.
      if (v.is_number_integer()) {
        if (v.get<int64_t>() >= 0) return Slot{Json(v.get<uint64_t>())};
        return std::unexpected("invalid value: " + describe_value(v) + ", expected u64");
      }
      return std::unexpected(invalid_type(v, "u64"));
    case Kind::CreateJobParams: {
      // Checked here, so that its errors come in the order of the record's keys; read again
      // into the record once every field has passed.
      auto params = saas::read_create_job_params(v);
      if (!params) return std::unexpected(params.error());
      return Slot{v};
    }
  }
  return Slot{};
}

// Expects a slot that read_field checked as a String; get would throw on another type.
std::optional<std::string> opt_string(const Slot& s) {
  if (!s) return std::nullopt;
  return s->get<std::string>();
}

std::optional<uint64_t> opt_u64(const Slot& s) {
  if (!s) return std::nullopt;
  return s->get<uint64_t>();
}

// The two job shapes have the same fields and differ in the name that appears in error messages.
const Shape kJobStatus{"SaasJobStatusArgs",
                       {{"baseUrl", Kind::String, true}, {"timeoutMs", Kind::U64, false}, {"jobId", Kind::String, true}}};
const Shape kJobResult{"SaasJobResultArgs",
                       {{"baseUrl", Kind::String, true}, {"timeoutMs", Kind::U64, false}, {"jobId", Kind::String, true}}};

std::expected<SaasJobArgs, std::string> read_job_args(const Json& value, const Shape& shape) {
  auto s = read_shape(value, shape);
  if (!s) return std::unexpected(s.error());
  // Slots 0 and 2 are dereferenced without a test because both fields are required strings: once
  // read_shape succeeds they are present and not null.
  return SaasJobArgs{*opt_string((*s)[0]), opt_u64((*s)[1]), *opt_string((*s)[2])};
}

}  // namespace

std::string describe_value(const Json& v) { return util::describe_json_value(v); }

std::expected<SaasOptions, std::string> read_saas_options(const Json& value) {
  static const Shape shape{"SaasOptions",
                           {{"baseUrl", Kind::String, true},
                            {"providerId", Kind::String, true},
                            {"timeoutMs", Kind::U64, false}}};
  auto s = read_shape(value, shape);
  if (!s) return std::unexpected(s.error());
  return SaasOptions{*opt_string((*s)[0]), *opt_string((*s)[1]), opt_u64((*s)[2])};
}

std::expected<SaasListProvidersArgs, std::string> read_list_providers_args(const Json& value) {
  static const Shape shape{"SaasListProvidersArgs", {{"baseUrl", Kind::String, true}, {"timeoutMs", Kind::U64, false}}};
  auto s = read_shape(value, shape);
  if (!s) return std::unexpected(s.error());
  return SaasListProvidersArgs{*opt_string((*s)[0]), opt_u64((*s)[1])};
}

std::expected<SaasJobArgs, std::string> read_job_status_args(const Json& value) {
  return read_job_args(value, kJobStatus);
}

std::expected<SaasJobArgs, std::string> read_job_result_args(const Json& value) {
  return read_job_args(value, kJobResult);
}

std::expected<SaasCreateJobArgs, std::string> read_create_job_args(const Json& value) {
  static const Shape shape{"SaasCreateJobArgs",
                           {{"baseUrl", Kind::String, true},
                            {"timeoutMs", Kind::U64, false},
                            {"params", Kind::CreateJobParams, true}}};
  auto s = read_shape(value, shape);
  if (!s) return std::unexpected(s.error());
  // The nested record is parsed a second time, from the slot's copy of the value. The result is
  // dereferenced directly because read_field has already accepted that same value.
  return SaasCreateJobArgs{*opt_string((*s)[0]), opt_u64((*s)[1]), *saas::read_create_job_params(*(*s)[2])};
}

std::expected<CliDiagnosticsArgs, std::string> read_cli_diagnostics_args(const Json& value) {
  static const Shape shape{"CliDiagnosticsArgs",
                           {{"pandocPath", Kind::String, false},
                            {"argosPath", Kind::String, false},
                            {"tesseractPath", Kind::String, false}}};
  auto s = read_shape(value, shape);
  if (!s) return std::unexpected(s.error());
  return CliDiagnosticsArgs{opt_string((*s)[0]), opt_string((*s)[1]), opt_string((*s)[2])};
}

std::expected<saas::CreateJobParams, std::string> read_create_job_params(const Json& value) {
  return saas::read_create_job_params(value);
}

// Returns a pointer into sorted_, valid only as long as this Args lives, or a null pointer when an
// optional argument is absent or null. Although const, the first call fills sorted_, so one Args
// should not be shared between threads.
std::expected<const Json*, std::string> Args::lookup(std::string_view key, bool required) const {
  const auto& payload = call_.payload();
  if (payload.is_raw()) {
    return std::unexpected(wrap(key, "command " + call_.command() + " expected a value for key " + std::string(key) +
                                         " but the IPC call used a bytes payload"));
  }
  const Json* object = nullptr;
  try {
    // Copying into Json sorts the keys, the order read_shape relies on for its errors. The copy is
    // made once per Args and kept for later lookups.
    if (!sorted_) sorted_ = Json(payload.json());
    object = &*sorted_;
  } catch (const std::exception& e) {
    return std::unexpected(wrap(key, e.what()));
  }
  if (object->is_object()) {
    if (auto it = object->find(std::string(key)); it != object->end()) {
      // A null for a required argument is returned as a value, so the caller reports a wrong type
      // and not a missing key.
      if (!required && it->is_null()) return nullptr;
      return &*it;
    }
  }
  // Also reached when the payload is not an object: optional arguments then count as absent and
  // required ones as missing.
  if (!required) return nullptr;
  return std::unexpected(
      wrap(key, "command " + call_.command() + " missing required key " + std::string(key)));
}

std::string Args::wrap(std::string_view key, const std::string& cause) const {
  return "invalid args `" + std::string(key) + "` for command `" + call_.command() + "`: " + cause;
}

std::expected<std::string, std::string> Args::string(std::string_view key) const {
  auto value = lookup(key, true);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_string()) return std::unexpected(wrap(key, invalid_type(**value, "a string")));
  return (*value)->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> Args::optional_string(std::string_view key) const {
  auto value = lookup(key, false);
  if (!value) return std::unexpected(value.error());
  // The outer result holds the error and the inner pointer the absence, so both have to be tested
  // before the value is read.
  if (*value == nullptr) return std::nullopt;
  if (!(*value)->is_string()) return std::unexpected(wrap(key, invalid_type(**value, "a string")));
  return (*value)->get<std::string>();
}

namespace {
// An empty optional becomes null, so its key still appears in the answer.
OrderedJson opt(const std::optional<std::string>& s) { return s ? OrderedJson(*s) : OrderedJson(nullptr); }
OrderedJson opt(const std::optional<OrderedJson>& j) { return j ? *j : OrderedJson(nullptr); }
}  // namespace

// Keys appear in the answer in the order they are assigned here, since OrderedJson keeps insertion
// order.
OrderedJson to_json(const DefaultPaths& p) {
  OrderedJson j = OrderedJson::object();
  j["tesseract"] = opt(p.tesseract);
  j["pandoc"] = opt(p.pandoc);
  j["argos"] = opt(p.argos);
  j["explorer"] = opt(p.explorer);
  return j;
}

OrderedJson to_json(const CapturedImage& image) {
  OrderedJson j = OrderedJson::object();
  j["path"] = image.path;
  j["base64"] = image.base64;
  return j;
}

OrderedJson to_json(const CliDiagnostics& d) {
  OrderedJson j = OrderedJson::object();
  j["pandoc"] = opt(d.pandoc);
  j["argos"] = opt(d.argos);
  j["tesseract"] = opt(d.tesseract);
  j["warnings"] = d.warnings;
  return j;
}

}  // namespace app
