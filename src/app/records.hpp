// Reading command arguments and writing command results.
//
// Arguments come from the JSON object of a call by key. Record arguments accept a JSON object
// (by key) or a JSON array (by position). Every failure is a text; `Args` wraps it into
// "invalid args `{key}` for command `{name}`: {cause}".
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "saas/saas.hpp"
#include "shell/shell.hpp"

namespace app {

// Arguments are read from a sorted copy of the payload, so keys are visited in byte order.
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_value(const Json& value);

struct SaasOptions {
  std::string base_url;
  std::string provider_id;
  std::optional<uint64_t> timeout_ms;
};

struct SaasListProvidersArgs {
  std::string base_url;
  std::optional<uint64_t> timeout_ms;
};

// Arguments of both saas_get_job_status and saas_get_job_result.
struct SaasJobArgs {
  std::string base_url;
  std::optional<uint64_t> timeout_ms;
  std::string job_id;
};

struct SaasCreateJobArgs {
  std::string base_url;
  std::optional<uint64_t> timeout_ms;
  saas::CreateJobParams params;
};

struct CliDiagnosticsArgs {
  std::optional<std::string> pandoc_path;
  std::optional<std::string> argos_path;
  std::optional<std::string> tesseract_path;
};

// Record readers over a JSON value (object or array); failures are the unwrapped causes.
std::expected<SaasOptions, std::string> read_saas_options(const Json& value);
std::expected<SaasListProvidersArgs, std::string> read_list_providers_args(const Json& value);
std::expected<SaasJobArgs, std::string> read_job_status_args(const Json& value);
std::expected<SaasJobArgs, std::string> read_job_result_args(const Json& value);
std::expected<SaasCreateJobArgs, std::string> read_create_job_args(const Json& value);
std::expected<CliDiagnosticsArgs, std::string> read_cli_diagnostics_args(const Json& value);
std::expected<saas::CreateJobParams, std::string> read_create_job_params(const Json& value);

// The arguments of one command call.
class Args {
 public:
  explicit Args(const shell::Invoke& call) : call_(call) {}

  std::expected<std::string, std::string> string(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> optional_string(std::string_view key) const;

  // A required record argument read by `reader`.
  template <class Reader>
  auto record(std::string_view key, Reader reader) const
      -> std::expected<typename decltype(reader(std::declval<const Json&>()))::value_type, std::string> {
    auto value = lookup(key, true);
    if (!value) return std::unexpected(value.error());
    auto record = reader(**value);
    if (!record) return std::unexpected(wrap(key, record.error()));
    return std::move(*record);
  }

  // An optional record argument: a missing key or null gives nothing.
  template <class Reader>
  auto optional_record(std::string_view key, Reader reader) const -> std::expected<
      std::optional<typename decltype(reader(std::declval<const Json&>()))::value_type>, std::string> {
    auto value = lookup(key, false);
    if (!value) return std::unexpected(value.error());
    if (*value == nullptr) return std::nullopt;
    auto record = reader(**value);
    if (!record) return std::unexpected(wrap(key, record.error()));
    return std::move(*record);
  }

 private:
  // The value under `key`; nullptr for an optional key that is missing or null.
  std::expected<const Json*, std::string> lookup(std::string_view key, bool required) const;
  std::string wrap(std::string_view key, const std::string& cause) const;

  const shell::Invoke& call_;
  mutable std::optional<Json> sorted_;  // the payload with its keys in byte order
};

// Result records; every key is written, null when not given.
struct DefaultPaths {
  std::optional<std::string> tesseract, pandoc, argos, explorer;
};

struct CapturedImage {
  std::string path;
  std::string base64;  // "data:image/png;base64,..."
};

struct CliDiagnostics {
  std::optional<OrderedJson> pandoc, argos, tesseract;
  std::vector<std::string> warnings;
};

OrderedJson to_json(const DefaultPaths& paths);
OrderedJson to_json(const CapturedImage& image);
OrderedJson to_json(const CliDiagnostics& diagnostics);

}  // namespace app
