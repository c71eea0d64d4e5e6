// The cloud OCR client as the rest of the program sees it.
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
  std::string base_url;
  std::string provider_id;
  std::optional<uint64_t> timeout_ms;
};

// A job request as the command `saas_create_job` receives it.
struct CreateJobParams {
  std::string provider_id;
  std::optional<std::string> storage_id;
  std::optional<std::string> document_url;
  std::optional<std::string> document_base64;
  std::optional<std::string> mime;
  std::optional<std::string> name;
  std::optional<std::string> prompt;
  std::optional<std::string> model;
  std::optional<std::string> document_type;
};

struct ProviderInfo {
  std::string id;
  std::string name;
  std::optional<std::string> description;  // left out of the JSON when absent
  bool is_async = false;
};

struct JobResponse {
  std::string id;
  std::string status;
  std::optional<nlohmann::json> result;
  std::optional<std::string> error;
  std::optional<std::string> provider_id;
  std::optional<int64_t> created_at;
  std::optional<int64_t> updated_at;
};

// JSON forms as the page receives them: absent optional fields are left out.
nlohmann::ordered_json to_json(const ProviderInfo& provider);
nlohmann::ordered_json to_json(const JobResponse& job);

// Recognises one image file with the cloud service (blocks until done).
std::expected<std::string, std::string> perform_saas_ocr(const std::string& image_path, const SaasOcrParams& params);

bool has_api_key();
std::expected<void, std::string> set_api_key(const std::string& key);
std::expected<void, std::string> clear_api_key();

// Bodies of the four cloud commands (each blocks its task thread until the service answers).
std::expected<std::vector<ProviderInfo>, std::string> list_providers(const std::string& base_url,
                                                                     std::optional<uint64_t> timeout_ms);
std::expected<JobResponse, std::string> create_job(const std::string& base_url, std::optional<uint64_t> timeout_ms,
                                                   const CreateJobParams& params);
std::expected<JobResponse, std::string> get_job_status(const std::string& base_url,
                                                       std::optional<uint64_t> timeout_ms, const std::string& job_id);
std::expected<nlohmann::json, std::string> get_job_result(const std::string& base_url,
                                                          std::optional<uint64_t> timeout_ms,
                                                          const std::string& job_id);

}  // namespace saas
