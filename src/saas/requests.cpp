/*
 * Sends the requests of the cloud OCR service and turns each answer into a record, a JSON value or
 * an error text. A request runs through exchange, which reads the key, forms the address, calls
 * the caller's logging hook and sends; the caller then checks the status and passes the body
 * either to map_http_error or to its reader. Failures of the exchange itself carry no status and
 * are returned with their own text, so they never reach map_http_error. Nothing is kept here
 * between calls.
 */
#include "saas/requests.hpp"

#include "saas/answer_reader.hpp"
#include "saas/http.hpp"
#include "saas/key_store.hpp"
#include "saas/log.hpp"
#include "saas/url.hpp"
#include "util/text.hpp"

namespace saas {

namespace {

// Applies only when the caller gives no timeout: 15 seconds here, two minutes for creating a job,
// whose body may hold a whole document as base64. A timeout that is present is passed on as it is,
// even 0.
constexpr uint64_t kDefaultTimeoutMs = 15000;
constexpr uint64_t kCreateJobTimeoutMs = 120000;

// Both bounds count: 299 is a success, while 300 already goes to map_http_error.
bool is_success(unsigned status) { return status >= 200 && status <= 299; }

const char* yes_no(bool b) { return b ? "true" : "false"; }

// Steps shared by every request: the key, the address, the exchange. `before_send` logs the
// request's lines once the address is formed.
template <class BeforeSend>
std::expected<HttpResponse, std::string> exchange(const char* method, const std::string& base_url,
                                                  const std::string& path, std::optional<uint64_t> timeout_ms,
                                                  uint64_t default_timeout_ms, const char* extra_header,
                                                  std::optional<std::string> body, BeforeSend before_send) {
  // The key comes first: without one the call ends before `before_send` logs anything and before
  // anything is sent.
  auto key = read_api_key();
  if (!key) return std::unexpected(key.error());
  HttpRequest request;
  request.method = method;
  request.url = normalize_base_url(base_url) + path;
  request.timeout_ms = timeout_ms.value_or(default_timeout_ms);
  request.headers.emplace_back("X-API-Key", std::move(*key));
  if (extra_header) {
    // The header must be written as "Name: value", with one blank after the colon. In "Accept:
    // application/json" the colon is at 6, so the name is the first 6 characters and the value
    // starts at 8.
    const std::string_view h(extra_header);
    const auto colon = h.find(':');
    request.headers.emplace_back(std::string(h.substr(0, colon)), std::string(h.substr(colon + 2)));
  }
  request.body = std::move(body);
  // The hook receives the masked address and not the request, so neither the user information of
  // the base address nor the key header reaches its log lines.
  before_send(mask_userinfo(request.url));
  return http_send(request);
}

}  // namespace

std::string normalize_base_url(const std::string& base_url) {
  // An address of only blanks and slashes ends up empty, and exchange then forms a bare path.
  std::string_view s = util::trim(base_url);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

std::string map_http_error(uint16_t status, const std::string& body) {
  // The service's own words win; the standard phrase of the status serves only for an empty body.
  // Status 500 with body "busy" gives "HTTP 500: busy".
  const std::string detail = !body.empty() ? body : reason_phrase(status).value_or("Unknown error");
  switch (status) {
    case 401: return "Unauthorized: Check API key. " + detail;
    case 403: return "Forbidden: Not owner or missing scope. " + detail;
    case 404: return "Not found. " + detail;
    case 422: return "Invalid input. " + detail;
    case 502: return "Upstream provider error. " + detail;
    default: return "HTTP " + std::to_string(status) + ": " + detail;
  }
}

std::expected<std::vector<ProviderInfo>, std::string> list_providers(const std::string& base_url,
                                                                     std::optional<uint64_t> timeout_ms) {
  auto response = exchange("GET", base_url, "/rest/providers", timeout_ms, kDefaultTimeoutMs, nullptr,
                           std::nullopt, [](const std::string&) {});
  // No answer arrived, so there is no status to map; the text from exchange goes on unchanged.
  if (!response) return std::unexpected(response.error());
  log("GET providers status=" + status_text(response->status));
  if (!is_success(response->status)) {
    log("Error: " + response->body);
    return std::unexpected(map_http_error(static_cast<uint16_t>(response->status), response->body));
  }
  return read_provider_list(response->body);
}

std::expected<JobResponse, std::string> create_job(const std::string& base_url, std::optional<uint64_t> timeout_ms,
                                                   const CreateJobParams& params) {
  auto response = exchange(
      "POST", base_url, "/rest/jobs", timeout_ms, kCreateJobTimeoutMs, "Content-Type: application/json",
      write_json(params), [&](const std::string& address) {
        // Runs inside exchange, while `params` is still alive, so capturing by reference holds.
        // The document is logged only as present or absent, which keeps its base64 text out of
        // this line.
        const std::string type =
            params.document_type ? "Some(" + util::debug_string(*params.document_type) + ")" : "None";
        log("POST " + address + " | provider=" + params.provider_id + " documentType=" + type +
            " hasBase64=" + yes_no(params.document_base64.has_value()) + " hasMime=" + yes_no(params.mime.has_value()) +
            " hasStorageId=" + yes_no(params.storage_id.has_value()) +
            " hasDocUrl=" + yes_no(params.document_url.has_value()));
      });
  if (!response) return std::unexpected(response.error());
  log("Response status=" + status_text(response->status) + " body_len=" + std::to_string(response->body.size()));
  if (!is_success(response->status)) {
    log("Error response: " + response->body);
    return std::unexpected(map_http_error(static_cast<uint16_t>(response->status), response->body));
  }
  log("Create job response: " + response->body);
  auto job = read_job_response(response->body);
  // A success status with an unreadable body is still an error for the caller; here it is only
  // logged before `job` is returned either way.
  if (job) {
    log("Parsed job: id=" + job->id + " status=" + job->status);
  } else {
    log("Failed to parse response: " + job.error());
  }
  return job;
}

std::expected<JobResponse, std::string> get_job_status(const std::string& base_url,
                                                       std::optional<uint64_t> timeout_ms, const std::string& job_id) {
  auto response = exchange("GET", base_url, "/rest/jobs/status?id=" + job_id, timeout_ms, kDefaultTimeoutMs,
                           "Accept: application/json", std::nullopt,
                           [](const std::string& address) { log("GET job status: " + address); });
  if (!response) return std::unexpected(response.error());
  log("GET job status response: status=" + status_text(response->status) +
      " body_len=" + std::to_string(response->body.size()));
  if (!is_success(response->status)) {
    log("Error: " + response->body);
    return std::unexpected(map_http_error(static_cast<uint16_t>(response->status), response->body));
  }
  return read_job_response(response->body);
}

std::expected<nlohmann::json, std::string> get_job_result(const std::string& base_url,
                                                          std::optional<uint64_t> timeout_ms,
                                                          const std::string& job_id) {
  auto response = exchange("GET", base_url, "/rest/jobs/result?id=" + job_id, timeout_ms, kDefaultTimeoutMs,
                           "Accept: application/json", std::nullopt,
                           [](const std::string& address) { log("GET job result: " + address); });
  if (!response) return std::unexpected(response.error());
  if (!is_success(response->status)) {
    log("Error: " + response->body);
    return std::unexpected(map_http_error(static_cast<uint16_t>(response->status), response->body));
  }
  // The result has no fixed record, so the body is returned as a plain JSON value and its shape is
  // left to the caller.
  return read_json_value(response->body);
}

}  // namespace saas
