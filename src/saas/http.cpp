/*
 * Sends one HTTP request through libcurl and returns the status and body, or an error text. The
 * address, the header values and a zero time-out are checked before a handle exists; then the
 * options, headers and callbacks are set and the transfer runs, blocking the caller. The callbacks
 * fill an Exchange on the sender's stack, whose flag tells a failure before the answer's headers
 * from one inside its body. An HTTP error status is still a successful exchange, so callers have
 * to look at the status themselves.
 */
#include "saas/http.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "saas/url.hpp"
#include "util/text.hpp"

namespace saas {

namespace {

std::string for_url(const char* phrase, const Url& url) {
  return std::string(phrase) + " for url (" + url.text() + ")";
}

// Bytes that would end or split a header line (controls other than tab, and DEL).
bool valid_header_value(const std::string& value) {
  for (const char ch : value) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
    // character below 0x20; the cast prevents that.
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

// Shared by both callbacks through their user pointer, so it has to outlive curl_easy_perform.
struct Exchange {
  std::string body;
  bool headers_done = false;  // the blank line after the final answer's headers was seen
};

// A body can arrive in many pieces, so each is appended. Returning any number other than the bytes
// received makes libcurl abort the transfer.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  ex->body.append(data, size * count);
  return size * count;
}

// Called once for each header line, status and blank lines included. For "HTTP/1.1 100 Continue",
// blank, "HTTP/1.1 200 OK", blank, the flag goes false, true, false, true, so it ends up
// describing the final answer. The data has no terminating NUL, hence the view with a length.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  if (line == "\r\n" || line == "\n") ex->headers_done = true;
  else if (line.rfind("HTTP/", 0) == 0) ex->headers_done = false;  // an interim answer came first
  return size * count;
}

void global_init() {
  static std::once_flag once;
  // Concurrent first requests wait here until the one initialisation is over, so no handle is
  // created before it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct HandleDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::optional<std::string> reason_phrase(unsigned status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return std::nullopt;
  }
}

std::string status_text(unsigned status) {
  return std::to_string(status) + " " + reason_phrase(status).value_or("<unknown status code>");
}

std::expected<HttpResponse, std::string> http_send(const HttpRequest& request) {
  const auto url = parse_url(request.url);
  if (!url) return std::unexpected(std::string("builder error"));
  if ((url->scheme != "http" && url->scheme != "https") || !url->has_host || url->host.empty())
    return std::unexpected(for_url("builder error", *url));
  for (const auto& [name, value] : request.headers) {
    if (!valid_header_value(value)) return std::unexpected(for_url("builder error", *url));
  }
  // The key travels in a header: never over plain HTTP to another machine.
  if (url->scheme == "http" && !url->host_is_loopback()) {
    return std::unexpected("Refusing to send the API key over unencrypted HTTP: " + mask_userinfo(url->text()));
  }
  // libcurl reads a zero time-out as "no limit"; here it is a limit that has already passed.
  if (request.timeout_ms == 0) return std::unexpected(for_url("error sending request", *url));

  global_init();
  std::unique_ptr<CURL, HandleDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("builder error"));
  CURL* h = curl.get();
  const std::string target = url->text_without_fragment();
  curl_easy_setopt(h, CURLOPT_URL, target.c_str());
  // Holds libcurl to the two schemes accepted above.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A 3xx answer is returned to the caller as it is, so the request's headers, key included, are
  // not repeated to the address it names.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // The option takes a long, which has 32 bits on some platforms. The cap of 2147483647 ms is
  // about 24.8 days; without it a value of 4294967296 could be cut down to 0, which means no
  // limit.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::min<uint64_t>(request.timeout_ms, 0x7FFFFFFF)));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  // With 2 the certificate must also name the requested host; checking the peer alone would accept
  // a trusted certificate issued for another one.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // Trust roots of the user's own choosing, as OpenSSL programs take them.
  if (const char* roots = std::getenv("SSL_CERT_FILE"); roots && *roots) curl_easy_setopt(h, CURLOPT_CAINFO, roots);

  curl_slist* raw_headers = nullptr;
  bool has_accept = false;
  for (const auto& [name, value] : request.headers) {
    // "Name;" sends a header with an empty value; "Name:" would remove it.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    raw_headers = curl_slist_append(raw_headers, line.c_str());
    if (curl_strequal(name.c_str(), "Accept")) has_accept = true;
  }
  if (!has_accept) raw_headers = curl_slist_append(raw_headers, "Accept:");  // no default Accept
  // Without this, libcurl may announce a large POST body with "Expect: 100-continue" and hold it
  // back while it waits for the interim answer.
  raw_headers = curl_slist_append(raw_headers, "Expect:");
  // libcurl keeps only a pointer to the list, so the list must stay alive until the transfer has
  // ended.
  std::unique_ptr<curl_slist, ListDeleter> headers(raw_headers);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  static const std::string kNoBody;
  // Both branches are const strings that already exist, so the reference binds without copying a
  // possibly large body.
  const std::string& body = request.body ? *request.body : kNoBody;
  if (std::string_view(request.method) == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl does not copy this buffer; it belongs to the request or to the static empty string,
    // and both outlast the transfer. The explicit size below lets a body contain NUL bytes and
    // makes a missing body a POST of length 0.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }

  Exchange ex;
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);

  const CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    // A time-out while the body is arriving therefore reads as a decoding error, and one during
    // connecting as a sending error.
    return std::unexpected(for_url(ex.headers_done ? "error decoding response body" : "error sending request", *url));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return HttpResponse{static_cast<unsigned>(status), util::utf8_lossy(ex.body)};
}

}  // namespace saas
