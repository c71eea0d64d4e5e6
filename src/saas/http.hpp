// One HTTP exchange on libcurl: a new handle per request, a total time-out, no redirects,
// verified TLS. Failures read "builder error", "error sending request" or "error decoding
// response body", followed by " for url (URL)" once the address is known to be a URL.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace saas {

struct HttpRequest {
  const char* method = "GET";  // "GET" or "POST"
  std::string url;             // the address as text, read as a WHATWG URL
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::optional<std::string> body;
  uint64_t timeout_ms = 0;  // bounds the whole exchange; 0 fails before anything is sent
};

struct HttpResponse {
  unsigned status = 0;
  std::string body;  // UTF-8, malformed sequences replaced by U+FFFD
};

std::expected<HttpResponse, std::string> http_send(const HttpRequest& request);

// "200 OK", "404 Not Found", "599 <unknown status code>".
std::string status_text(unsigned status);

// The standard reason phrase, or nothing for a code without one.
std::optional<std::string> reason_phrase(unsigned status);

}  // namespace saas
