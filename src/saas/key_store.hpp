// The user's API key: one entry in the desktop secret store (service "glyphtide", account
// "saas_api_key"), and the environment variable GLYPHTIDE_SAAS_API_KEY, which is only read.
//
// Every operation opens its own connection to the Secret Service and agrees an encrypted session
// with it, so the key never crosses the message bus in the clear; nothing is cached.
#pragma once

#include <expected>
#include <string>

namespace saas {

// The variable when it holds a non-blank key; else whether the store has the entry at all.
bool has_api_key();

// The stored key trimmed when it is not blank; else the variable's key trimmed; else
// "API key not set".
std::expected<std::string, std::string> read_api_key();

// Stores the key trimmed, replacing what was stored. "API key cannot be empty" for a blank key.
std::expected<void, std::string> set_api_key(const std::string& key);

// Removes the stored key; "No matching entry found in secure storage" when there is none.
std::expected<void, std::string> clear_api_key();

}  // namespace saas
