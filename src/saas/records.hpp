// The records exchanged with the cloud OCR service and the page, and their compact JSON text.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace saas {

// Cloud options of one recognition request, filled from the page's SaasOptions unchanged.
struct SaasOcrParams {
  std::string base_url{};
  std::string provider_id{};
  std::optional<uint64_t> timeout_ms{};  // absent: every request uses its own default
};

// A job request; members are written in this order, absent ones left out.
struct CreateJobParams {
  std::string provider_id{};
  std::optional<std::string> storage_id{};
  std::optional<std::string> document_url{};
  std::optional<std::string> document_base64{};
  std::optional<std::string> mime{};
  std::optional<std::string> name{};
  std::optional<std::string> prompt{};
  std::optional<std::string> model{};
  std::optional<std::string> document_type{};
};

struct ProviderInfo {
  std::string id{};
  std::string name{};
  std::optional<std::string> description{};
  bool is_async = false;
};

struct JobResponse {
  std::string id{};
  std::string status{};
  std::optional<nlohmann::json> result{};  // a null in the answer is absent
  std::optional<std::string> error{};
  std::optional<std::string> provider_id{};
  std::optional<int64_t> created_at{};
  std::optional<int64_t> updated_at{};
};

// Compact JSON text: members in declaration order, absent optional members left out, `isAsync`
// always written, the members of objects inside `result` in ascending byte order of their keys.
std::string write_json(const CreateJobParams& params);
std::string write_json(const JobResponse& job);
std::string write_json(const ProviderInfo& provider);
std::string write_json(const std::vector<ProviderInfo>& providers);

// A CreateJobParams from a JSON value in object form (keys examined in ascending byte order,
// unknown keys passed over) or array form (exactly nine elements). Errors carry no position.
std::expected<CreateJobParams, std::string> read_create_job_params(const nlohmann::json& value);

// Compact JSON text of any value, keys in ascending byte order, non-ASCII written as it is.
std::string json_text(const nlohmann::json& value);

}  // namespace saas
