// The four requests of the cloud OCR service and the messages of its failure statuses.
//
// Every request reads the API key anew, builds its own HTTP client and logs its "[saas]" lines;
// it blocks the calling thread until the exchange ends.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "saas/records.hpp"

namespace saas {

std::expected<std::vector<ProviderInfo>, std::string> list_providers(const std::string& base_url,
                                                                     std::optional<uint64_t> timeout_ms);
std::expected<JobResponse, std::string> create_job(const std::string& base_url, std::optional<uint64_t> timeout_ms,
                                                   const CreateJobParams& params);
std::expected<JobResponse, std::string> get_job_status(const std::string& base_url,
                                                       std::optional<uint64_t> timeout_ms, const std::string& job_id);
std::expected<nlohmann::json, std::string> get_job_result(const std::string& base_url,
                                                          std::optional<uint64_t> timeout_ms,
                                                          const std::string& job_id);

// The message for an answer whose status lies outside 200 to 299.
std::string map_http_error(uint16_t status, const std::string& body);

// The base address trimmed of white space, then of every trailing "/".
std::string normalize_base_url(const std::string& base_url);

}  // namespace saas
