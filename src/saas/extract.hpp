// The plain text of a finished job's result.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace saas {

// A string as it is; the "markdown" strings of "pages" joined by "\n\n---\n\n"; else the first
// string among "text", "content", "markdown"; else the compact JSON text of the value. Markdown
// references to images named "img-N.ext" are removed and the outcome trimmed. Never fails.
std::string extract_text_from_result(const nlohmann::json& value);

}  // namespace saas
