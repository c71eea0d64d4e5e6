// Reading the cloud service's answers: one pass over the answer text, straight into the records.
//
// Pure functions over bytes. A failure is one message of the form "{what} at line L column C",
// where C counts the bytes of line L read when reading stopped (an empty text: line 1 column 0).
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "saas/records.hpp"

namespace saas {

// One JobResponse in object or array form, followed at most by white space.
std::expected<JobResponse, std::string> read_job_response(std::string_view text);

// A JSON array of ProviderInfo records, kept in the answer's order.
std::expected<std::vector<ProviderInfo>, std::string> read_provider_list(std::string_view text);

// Any one JSON value. Objects keep each key once (the later value of a repeated key) in
// ascending byte order; integers within the 64-bit ranges stay integers.
std::expected<nlohmann::json, std::string> read_json_value(std::string_view text);

}  // namespace saas
