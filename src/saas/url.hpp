// Reading an address as a URL the way browsers do (the WHATWG URL rules, for the schemes the
// client meets) and writing it back in its normal form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace saas {

struct Url {
  std::string scheme;     // lower case, without ":"
  bool special = false;   // http, https, ws, wss, ftp, file
  bool has_host = false;  // an authority was given (for special schemes: a non-empty host)
  std::string userinfo;   // "user:pass" as written (percent-encoded), empty when none
  std::string host;       // lower case; IPv6 inside brackets
  std::string port;       // empty for none or the scheme's default
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  std::string text() const;               // the whole URL in its normal form
  std::string text_without_fragment() const;  // what goes to the server
  bool host_is_loopback() const;          // 127.0.0.0/8, ::1, localhost
};

// Nothing when the text is not an absolute URL (no scheme, an empty or invalid host of a
// special scheme, a bad port).
std::optional<Url> parse_url(std::string_view text);

// The address with any user information before the host shown as "***".
std::string mask_userinfo(std::string_view address);

}  // namespace saas
