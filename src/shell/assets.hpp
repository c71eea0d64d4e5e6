// Serving the embedded page: lookup with fall-backs and MIME types.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.hpp"

namespace shell {

struct ServedAsset {
  std::string key;  // the table key that answered
  std::string mime;
  std::vector<unsigned char> bytes;
};

// The MIME type for a key by its extension ("application/octet-stream" when unknown).
std::string mime_for(std::string_view key);

// Percent-decodes `text`; byte sequences that are not UTF-8 become U+FFFD.
std::string percent_decode(std::string_view text);

// Answers a request for `path` (the URI path, still percent-encoded) from `table`: the path
// itself, then path + ".html", then path + "/index.html", then "index.html". Each fall-back
// step passes one debug line to `debug`. Nothing when even "/index.html" is absent.
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view path,
                                       const std::function<void(const std::string&)>& debug = {});

}  // namespace shell
