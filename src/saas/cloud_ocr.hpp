// Recognising one image file as a cloud job: create it, follow it, take its text.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "saas/records.hpp"

namespace saas {

// Waits between two status requests; the default sleeps the calling thread.
using PollSleep = std::function<void(uint64_t milliseconds)>;

inline constexpr uint64_t kPollIntervalMs = 1000;
inline constexpr uint32_t kMaxPollAttempts = 300;

// Blocks until the job ends; the recognised text or one error message.
std::expected<std::string, std::string> perform_saas_ocr(const std::string& image_path, const SaasOcrParams& params,
                                                         const PollSleep& sleep = {});

std::expected<std::string, std::string> poll_job_until_complete(const std::string& base_url,
                                                                std::optional<uint64_t> timeout_ms,
                                                                const std::string& job_id, uint64_t interval_ms,
                                                                uint32_t max_attempts, const PollSleep& sleep = {});

// "image/png", "image/gif", "image/webp" by the lower-cased path's end; "image/jpeg" otherwise.
std::string mime_for_path(const std::string& path);

}  // namespace saas
