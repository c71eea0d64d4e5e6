// Describing JSON values in reading errors, the same way for command arguments and for the
// answers of the cloud service.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace util {

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

// "invalid type: {description}, expected {expected}".
std::string invalid_type_message(const nlohmann::json& value, std::string_view expected);

// Appends `text` as a JSON string literal: quotes, backslashes and control characters escaped
// (\b \f \n \r \t, others as \u00XX), every other byte as it is.
void append_json_string(std::string& out, std::string_view text);
std::string json_string(std::string_view text);

}  // namespace util
