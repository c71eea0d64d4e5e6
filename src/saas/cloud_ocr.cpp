/*
 * Turns an image file into text through a remote job: the file is read whole, Base64-encoded and
 * passed to create_job, whose answer either already holds the result or names a job that is then
 * polled. Both routes end in the same text extraction. The first request that fails ends the
 * operation with its message; nothing here tries it again. The calling thread is occupied
 * throughout, and between polls it waits through the caller's sleep function when one is given.
 */
#include "saas/cloud_ocr.hpp"

#include <chrono>
#include <thread>

#include "saas/extract.hpp"
#include "saas/log.hpp"
#include "saas/requests.hpp"
#include "util/file.hpp"
#include "util/text.hpp"

namespace saas {

namespace {

// The length test must come first: the sizes are unsigned, so for "a" and ".png" the difference 1
// - 4 would wrap to a huge position and compare would throw std::out_of_range.
bool ends_with(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The comparison is exact, case included. A status that is neither finished, failed nor
// "cancelled" counts as still running and keeps the poll loop going.
bool finished(const std::string& status) { return status == "done" || status == "completed"; }
bool failed(const std::string& status) { return status == "error" || status == "failed"; }

void wait(const PollSleep& sleep, uint64_t ms) {
  // An empty std::function tests false; calling it would throw std::bad_function_call.
  if (sleep) {
    sleep(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

}  // namespace

std::string mime_for_path(const std::string& path) {
  // Only ASCII letters can lower-case into these suffixes, so lowering ASCII is enough.
  std::string lower = path;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (ends_with(lower, ".png")) return "image/png";
  if (ends_with(lower, ".gif")) return "image/gif";
  if (ends_with(lower, ".webp")) return "image/webp";
  return "image/jpeg";
}

std::expected<std::string, std::string> perform_saas_ocr(const std::string& image_path, const SaasOcrParams& params,
                                                         const PollSleep& sleep) {
  auto bytes = util::read_file(image_path);
  if (!bytes) return std::unexpected("Failed to read image: " + bytes.error());

  CreateJobParams job_params;
  job_params.provider_id = params.provider_id;
  job_params.document_base64 = util::base64_encode(*bytes);
  job_params.mime = mime_for_path(image_path);
  job_params.document_type = "image";
  bytes->clear();
  log("Preparing job: provider=" + params.provider_id + " mime=" + *job_params.mime +
      " docType=" + *job_params.document_type + " base64_len=" + std::to_string(job_params.document_base64->size()));

  auto job = create_job(params.base_url, params.timeout_ms, job_params);
  if (!job) return std::unexpected(job.error());
  log("Created job " + job->id + " with status " + job->status);

  // Only finished jobs are handled here. One created as "failed" or "cancelled" goes on to the
  // poll loop, which asks for its status at once and reports the outcome.
  if (finished(job->status)) {
    if (!job->result) return std::unexpected(std::string("No result in completed job"));
    std::string text = extract_text_from_result(*job->result);
    log("Immediate result, text len=" + std::to_string(text.size()));
    return text;
  }
  return poll_job_until_complete(params.base_url, params.timeout_ms, job->id, kPollIntervalMs, kMaxPollAttempts,
                                 sleep);
}

std::expected<std::string, std::string> poll_job_until_complete(const std::string& base_url,
                                                                std::optional<uint64_t> timeout_ms,
                                                                const std::string& job_id, uint64_t interval_ms,
                                                                uint32_t max_attempts, const PollSleep& sleep) {
  // The first request goes out without a wait, and a wait follows each unfinished answer, the last
  // included. With 1000 ms and 300 attempts the waits add up to 300 seconds, plus the time of the
  // requests. Zero attempts give the time-out message without any request.
  for (uint32_t attempt = 1; attempt <= max_attempts; ++attempt) {
    auto job = get_job_status(base_url, timeout_ms, job_id);
    if (!job) return std::unexpected(job.error());
    log("Poll " + std::to_string(attempt) + "/" + std::to_string(max_attempts) + ": status=" + job->status);
    if (finished(job->status)) {
      // The status answer may carry the result itself; the second request is made only when it
      // does not.
      if (job->result) {
        std::string text = extract_text_from_result(*job->result);
        log("Extracted text from status response, len=" + std::to_string(text.size()));
        return text;
      }
      auto result = get_job_result(base_url, timeout_ms, job_id);
      if (!result) return std::unexpected(result.error());
      std::string text = extract_text_from_result(*result);
      log("Extracted text from result endpoint, len=" + std::to_string(text.size()));
      return text;
    }
    if (failed(job->status)) return std::unexpected(job->error.value_or("Job failed"));
    if (job->status == "cancelled") return std::unexpected(std::string("Job was cancelled"));
    wait(sleep, interval_ms);
  }
  return std::unexpected(std::string("Job timed out waiting for completion"));
}

}  // namespace saas
