/*
 * Reads an address into a Url whose parts are already in normal form, so that writing it back only
 * joins them. parse_url cuts the scheme off the front and the fragment and query off the end,
 * gives the authority to read_authority, and resolves or encodes what is left as the path. Each
 * part is percent-encoded with a Set of its own, since a character that is harmless in one part
 * may be a separator in another. An invalid host or port travels up as false or an empty optional
 * and ends the whole parse. mask_userinfo stands apart: it works on the raw text, so it also
 * serves addresses that were never parsed.
 */
#include "saas/url.hpp"

#include <cstdint>
#include <vector>

namespace saas {

namespace {

// These tests cover ASCII only and do not depend on the locale, unlike std::isalpha, which also
// must not be given a negative char.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

enum class Set { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// Tells whether a byte must be escaped in the given part. Controls, DEL and every byte of a
// non-ASCII character are escaped in each set; the larger sets build on the smaller, Userinfo on
// Path and Path on Query. "%" belongs to none of them, so escapes already in the address stay as
// written and are not escaped twice.
bool in_set(unsigned char c, Set set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case Set::C0: return false;
    case Set::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Set::Query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case Set::SpecialQuery: return in_set(c, Set::Query) || c == '\'';
    case Set::Path: return in_set(c, Set::Query) || c == '?' || c == '`' || c == '{' || c == '}';
    case Set::Userinfo:
      return in_set(c, Set::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' ||
             c == '\\' || c == ']' || c == '^' || c == '|';
  }
  return false;
}

std::string encode(std::string_view s, Set set) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (const char ch : s) {
    // Without the unsigned type a byte above 0x7F could be negative and index outside kHex. As it
    // is, the UTF-8 bytes C3 A9 become "%C3%A9".
    const auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

int default_port(const std::string& scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  // Equals no real port, so read_authority keeps whatever port such a scheme is given.
  return -1;
}

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text: "%41" becomes "A", while a cut-off "%4" or a "%zz" is
    // copied as it stands.
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// One IPv4 number: decimal, 0x hexadecimal or 0-prefixed octal.
std::optional<uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int base = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    // The digits may be missing after the prefix: "0x" alone leaves an empty text and yields 0. A
    // lone "0" is too short for either prefix and is read as decimal.
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    base = 8;
    s.remove_prefix(1);
  }
  uint64_t v = 0;
  for (const char c : s) {
    const int d = hex_value(c);
    // hex_value also accepts a to f, so the base decides: "08" fails as octal and "1a" as decimal.
    if (d < 0 || d >= base) return std::nullopt;
    v = v * base + d;
    // The bound, just under 2^40, stops long inputs before the 64-bit value can overflow, yet lies
    // above any valid address, so special_host still makes the exact range check.
    if (v > 0xFFFFFFFFull * 256) return std::nullopt;
  }
  return v;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Running one step past the end adds the last part too. The result is therefore never empty: ""
  // gives one empty part and "a." gives "a" and "", which lets ends_in_number call back() freely.
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool ends_in_number(const std::vector<std::string_view>& labels) {
  std::string_view last = labels.back();
  if (last.empty() && labels.size() > 1) last = labels[labels.size() - 2];
  if (last.empty()) return false;
  bool all_digits = true;
  for (const char c : last) all_digits = all_digits && is_digit(c);
  return all_digits || ipv4_number(last).has_value();
}

// The host of a special URL: an IPv4 address in dotted decimal or a lower-cased domain.
std::optional<std::string> special_host(std::string_view raw) {
  // Decoding comes before the check, so an escaped separator cannot slip into the host: "a%2Fb"
  // turns into "a/b" and is refused. A "%" left over from a bad escape is refused as well.
  const std::string host = percent_decode(raw);
  if (host.empty()) return std::nullopt;
  std::string out;
  for (const char ch : host) {
    const auto c = static_cast<unsigned char>(ch);
    // Internationalised names are not supported: the client only talks to ASCII hosts.
    if (c <= 0x20 || c >= 0x7F || std::string_view("#%/:<>?@[\\]^|").find(ch) != std::string_view::npos)
      return std::nullopt;
    out.push_back(lower(ch));
  }
  auto labels = split(out, '.');
  if (!ends_in_number(labels)) return out;
  if (labels.size() > 1 && labels.back().empty()) labels.pop_back();
  if (labels.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (auto label : labels) {
    auto n = ipv4_number(label);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const size_t rest = 5 - numbers.size();
  if (numbers.back() >= (1ull << (8 * rest))) return std::nullopt;
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// Changes nothing but the case, so "[::1]" and its long spelling stay different texts;
// host_is_loopback therefore lists both.
std::optional<std::string> ipv6_host(std::string_view inside) {
  if (inside.empty()) return std::nullopt;
  std::string out = "[";
  for (const char c : inside) {
    if (!(hex_value(c) >= 0 || c == ':' || c == '.')) return std::nullopt;
    out.push_back(lower(c));
  }
  return out + "]";
}

// Path segments with "." and ".." resolved; special URLs also separate at backslashes.
std::string resolve_path(std::string_view path, bool special) {
  std::vector<std::string> segments;
  std::string current;
  auto is_single = [](const std::string& s) { return s == "." || s == "%2e" || s == "%2E"; };
  // Takes its argument by value because it lowers the case for the comparison; `current` must keep
  // its own.
  auto is_double = [](std::string s) {
    for (auto& c : s) c = lower(c);
    return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
  };
  // Ends one segment. A ".." removes the segment before it and does nothing at the root. When a
  // dot segment is the last one, an empty segment follows so that the trailing slash survives:
  // "a/b/.." gives "/a/".
  auto flush = [&](bool last) {
    if (is_double(current)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single(current)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(encode(current, Set::Path));
    }
    current.clear();
  };
  // `path` starts after its first separator.
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '/' || (special && c == '\\')) {
      flush(false);
    } else {
      current.push_back(c);
    }
  }
  // Runs even for an empty path, which gives one empty segment and so "/".
  flush(true);
  std::string out;
  for (const auto& s : segments) out += "/" + s;
  return out;
}

// User information, host and port of an authority; false when the host or port is invalid.
bool read_authority(Url& url, std::string_view auth) {
  // The last "@" separates, so an earlier one belongs to the user information and is escaped:
  // "a@b@h" gives user "a%40b" and host "h".
  if (auto at = auth.rfind('@'); at != std::string_view::npos) {
    url.userinfo = encode(auth.substr(0, at), Set::Userinfo);
    // "user:pass" keeps its first colon as the separator.
    if (auto colon = auth.substr(0, at).find(':'); colon != std::string_view::npos) {
      // The halves are encoded apart because Userinfo escapes ":"; further colons in the password
      // become "%3A".
      url.userinfo = encode(auth.substr(0, colon), Set::Userinfo) + ":" +
                     encode(auth.substr(colon + 1, at - colon - 1), Set::Userinfo);
      // An empty password leaves no colon behind: "user:" is stored as "user", and ":" alone as
      // nothing.
      if (url.userinfo.back() == ':') url.userinfo.pop_back();
    }
    auth = auth.substr(at + 1);
  }
  std::string_view host = auth, port;
  // Brackets are handled first, since the colons inside an IPv6 address would otherwise be taken
  // for the start of the port.
  if (!auth.empty() && auth[0] == '[') {
    const auto close = auth.find(']');
    if (close == std::string_view::npos) return false;
    host = auth.substr(0, close + 1);
    const auto after = auth.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      port = after.substr(1);
    }
  } else if (auto colon = auth.find(':'); colon != std::string_view::npos) {
    host = auth.substr(0, colon);
    port = auth.substr(colon + 1);
  }
  if (!host.empty() && host[0] == '[') {
    auto h = ipv6_host(host.substr(1, host.size() - 2));
    if (!h) return false;
    url.host = *h;
  } else if (url.special) {
    if (host.empty()) {
      if (url.scheme != "file") return false;
    } else {
      auto h = special_host(host);
      if (!h) return false;
      url.host = *h;
    }
  } else {
    for (const char c : host) {
      if (std::string_view(" #/:<>?@[\\]^|").find(c) != std::string_view::npos) return false;
    }
    url.host = encode(host, Set::C0);
  }
  if (!port.empty()) {
    uint32_t p = 0;
    for (const char c : port) {
      if (!is_digit(c)) return false;
      p = p * 10 + (c - '0');
      // Checking after each digit keeps `p` from overflowing however long the port is.
      if (p > 65535) return false;
    }
    if (static_cast<int>(p) != default_port(url.scheme)) url.port = std::to_string(p);
  }
  url.has_host = !url.host.empty() || !url.special;
  if (url.scheme == "file") url.has_host = true;
  return true;
}

}  // namespace

std::string Url::text_without_fragment() const {
  std::string out = scheme + ":";
  if (has_host) {
    out += "//";
    if (!userinfo.empty()) out += userinfo + "@";
    out += host;
    if (!port.empty()) out += ":" + port;
  }
  out += path;
  if (query) out += "?" + *query;
  return out;
}

std::string Url::text() const { return fragment ? text_without_fragment() + "#" + *fragment : text_without_fragment(); }

bool Url::host_is_loopback() const {
  if (host == "localhost" || host == "[::1]" || host == "[0:0:0:0:0:0:0:1]") return true;
  // Only an address in 127.0.0.0/8: four decimal numbers of at most 255, the first 127. The
  // parser writes every IPv4 form as dotted decimal, so a name that merely starts with "127."
  // stays a name and is refused.
  const auto labels = split(host, '.');
  if (labels.size() != 4 || labels[0] != "127") return false;
  for (const auto label : labels) {
    if (label.empty() || label.size() > 3) return false;
    int value = 0;
    for (const char c : label) {
      if (!is_digit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
  }
  return true;
}

std::optional<Url> parse_url(std::string_view text) {
  // Leading and trailing C0 controls and blanks go; tabs and line ends anywhere go.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string input;
  for (const char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);
  }

  Url url;
  size_t i = 0;
  if (input.empty() || !is_alpha(input[0])) return std::nullopt;
  while (i < input.size() && (is_alpha(input[i]) || is_digit(input[i]) || input[i] == '+' || input[i] == '-' ||
                              input[i] == '.'))
    ++i;
  if (i >= input.size() || input[i] != ':') return std::nullopt;
  for (size_t k = 0; k < i; ++k) url.scheme.push_back(lower(input[k]));
  std::string_view rest = std::string_view(input).substr(i + 1);
  url.special = url.scheme == "http" || url.scheme == "https" || url.scheme == "ws" || url.scheme == "wss" ||
                url.scheme == "ftp" || url.scheme == "file";

  // Fragment and query come off the end first.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    // The fragment must go first, because a "?" after "#" belongs to it: "/a#b?c" has no query.
    url.fragment = encode(rest.substr(hash + 1), Set::Fragment);
    rest = rest.substr(0, hash);
  }
  std::optional<std::string_view> query;
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  if (query) url.query = encode(*query, url.special ? Set::SpecialQuery : Set::Query);

  auto is_sep = [&](char c) { return c == '/' || (url.special && c == '\\'); };
  const bool authority = url.special ? url.scheme != "file" || rest.size() >= 2
                                     : rest.size() >= 2 && rest[0] == '/' && rest[1] == '/';
  if (authority) {
    size_t k = 0;
    if (url.special) {
      while (k < rest.size() && is_sep(rest[k])) ++k;
    } else {
      k = 2;
    }
    size_t end = k;
    while (end < rest.size() && !is_sep(rest[end])) ++end;
    std::string_view auth = rest.substr(k, end - k);
    rest = rest.substr(end);
    if (!read_authority(url, auth)) return std::nullopt;
  }

  if (url.special) {
    // One leading separator is dropped because resolve_path puts a "/" before each segment itself.
    const std::string_view body = !rest.empty() && is_sep(rest[0]) ? rest.substr(1) : rest;
    url.path = resolve_path(body, true);
  } else if (!rest.empty() && rest[0] == '/') {
    url.path = resolve_path(rest.substr(1), false);
  } else {
    url.path = encode(rest, Set::C0);  // an opaque path
  }
  return url;
}

std::string mask_userinfo(std::string_view address) {
  const auto scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos) return std::string(address);
  const size_t start = scheme_end + 3;
  size_t end = address.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = address.size();
  const auto at = address.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  return std::string(address.substr(0, start)) + "***" + std::string(address.substr(start + at));
}

}  // namespace saas
