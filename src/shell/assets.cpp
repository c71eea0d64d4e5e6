/*
 * Turns a request path into the bytes and MIME type of an embedded, Brotli-compressed asset.
 * serve_asset normalises and decodes the path into candidate keys, and AssetTable::get looks each
 * one up by binary search and unpacks it anew. The first key that unpacks also decides the MIME
 * type. Nothing is cached or changed here, so a call depends on the table and the path alone.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <utility>

#include "util/text.hpp"

namespace shell {

// Binary search, so entries must be sorted ascending by key. The pointer refers into entries and
// is valid only while that container is unchanged.
const Asset* AssetTable::find(std::string_view key) const {
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const Asset& a, std::string_view k) { return a.key < k; });
  // lower_bound gives the first key not less than the one asked for, which may be a different key.
  if (it == entries.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<std::vector<unsigned char>> AssetTable::get(std::string_view key) const {
  const Asset* asset = find(key);
  if (!asset) return std::nullopt;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::vector<unsigned char> out;
  std::array<unsigned char, 64 * 1024> chunk{};
  size_t available_in = asset->compressed.size();
  const uint8_t* next_in = asset->compressed.data();
  BrotliDecoderResult result;
  do {
    size_t available_out = chunk.size();
    uint8_t* next_out = chunk.data();
    // Each round fills at most 64 KiB and moves next_out past the bytes written, so only those are
    // appended. Truncated or empty input asks for more input, which ends the loop without success.
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.insert(out.end(), chunk.data(), next_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

std::string mime_for(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},       {".htm", "text/html"},         {".js", "text/javascript"},
      {".mjs", "text/javascript"},  {".css", "text/css"},          {".png", "image/png"},
      {".svg", "image/svg+xml"},    {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},        {".webp", "image/webp"},       {".ico", "image/x-icon"},
      {".json", "application/json"}, {".wasm", "application/wasm"}, {".woff", "font/woff"},
      {".woff2", "font/woff2"},     {".ttf", "font/ttf"},          {".txt", "text/plain"},
  };
  auto slash = key.rfind('/');
  auto dot = key.rfind('.');
  // A dot before the last slash belongs to a folder: "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext(key.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
  for (auto [e, type] : kTypes)
    if (e == ext) return std::string(type);
  return "application/octet-stream";
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The length test comes first, so the digit checks stay in range. "%41" gives 4 * 16 + 1 = 65,
    // "A", while a cut-off "%4" is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size() && g_ascii_isxdigit(text[i + 1]) && g_ascii_isxdigit(text[i + 2])) {
      bytes.push_back(static_cast<char>(g_ascii_xdigit_value(text[i + 1]) * 16 + g_ascii_xdigit_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  return util::utf8_lossy(bytes);
}

std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view raw_path,
                                       const std::function<void(const std::string&)>& debug) {
  // "/docs/" becomes "docs", and "/" becomes empty and then "index.html". This slash goes before
  // decoding, so an encoded "%2F" at the end is kept.
  if (!raw_path.empty() && raw_path.back() == '/') raw_path.remove_suffix(1);
  std::string path = percent_decode(raw_path);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  auto answer = [&](const std::string& key) -> std::optional<ServedAsset> {
    auto bytes = table.get(key);
    if (!bytes) return std::nullopt;
    // The type follows the key that answered: "/docs" served from "/docs.html" is text/html.
    return ServedAsset{key, mime_for(key), std::move(*bytes)};
  };
  auto log = [&](const std::string& line) {
    if (debug) debug(line);
  };

  if (auto found = answer("/" + path)) return found;
  log("Asset `" + path + "` not found; fallback to " + path + ".html");
  if (auto found = answer("/" + path + ".html")) return found;
  log("Asset `" + path + "` not found; fallback to " + path + "/index.html");
  if (auto found = answer("/" + path + "/index.html")) return found;
  log("Asset `" + path + "` not found; fallback to index.html");
  return answer("/index.html");
}

}  // namespace shell
