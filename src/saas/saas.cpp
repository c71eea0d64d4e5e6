// The cloud client is not part of this build yet: every call says so plainly.
#include "saas/saas.hpp"

namespace saas {

namespace {
const char* const kUnavailable = "Cloud OCR is not available in this build";
// An unexpected value converts to std::expected of any value type with a std::string error, void
// included, so one helper serves all the functions below.
std::unexpected<std::string> unavailable() { return std::unexpected(std::string(kUnavailable)); }
}  // namespace

// ordered_json keeps the order of insertion, so the assignments here fix the order of members in
// the text. An absent description leaves its key out instead of writing null.
nlohmann::ordered_json to_json(const ProviderInfo& p) {
  nlohmann::ordered_json j;
  j["id"] = p.id;
  j["name"] = p.name;
  if (p.description) j["description"] = *p.description;
  j["isAsync"] = p.is_async;
  return j;
}

nlohmann::ordered_json to_json(const JobResponse& job) {
  nlohmann::ordered_json j;
  j["id"] = job.id;
  j["status"] = job.status;
  // `result` is a plain json, which sorts its keys; going through text carries that sorted order
  // into the ordered value. dump() throws if a string inside is not valid UTF-8.
  if (job.result) j["result"] = nlohmann::ordered_json::parse(job.result->dump());
  if (job.error) j["error"] = *job.error;
  if (job.provider_id) j["providerId"] = *job.provider_id;
  if (job.created_at) j["createdAt"] = *job.created_at;
  if (job.updated_at) j["updatedAt"] = *job.updated_at;
  return j;
}

std::expected<std::string, std::string> perform_saas_ocr(const std::string&, const SaasOcrParams&) {
  return unavailable();
}

bool has_api_key() { return false; }

std::expected<void, std::string> set_api_key(const std::string&) { return unavailable(); }

std::expected<void, std::string> clear_api_key() { return unavailable(); }

// This and the three requests below have the same signatures as those in requests.cpp, so a
// program can link only one of the two sources.
std::expected<std::vector<ProviderInfo>, std::string> list_providers(const std::string&, std::optional<uint64_t>) {
  return unavailable();
}

std::expected<JobResponse, std::string> create_job(const std::string&, std::optional<uint64_t>,
                                                   const CreateJobParams&) {
  return unavailable();
}

std::expected<JobResponse, std::string> get_job_status(const std::string&, std::optional<uint64_t>,
                                                       const std::string&) {
  return unavailable();
}

std::expected<nlohmann::json, std::string> get_job_result(const std::string&, std::optional<uint64_t>,
                                                          const std::string&) {
  return unavailable();
}

}  // namespace saas
