// The fixed description the shell runs with: identity, the one window, its icon and the
// embedded page. Built once at start-up and handed whole to `Builder::run`.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// One file of the built page, compressed as a single Brotli stream.
struct Asset {
  std::string_view key;  // "/index.html", "/assets/index-<hash>.js", ...
  std::span<const unsigned char> compressed;
};

// Read-only table of the page's files, produced at build time by the asset generator
// (tools/embed_assets) and linked into the program. Entries are sorted by key.
struct AssetTable {
  std::span<const Asset> entries;
  // "'sha256-<base64>'" of each decompressed script, sorted by text.
  std::span<const std::string_view> script_hashes;

  const Asset* find(std::string_view key) const;
  // The decompressed bytes of the entry (a new buffer on every call), or nothing when absent
  // or when the stream does not decompress.
  std::optional<std::vector<unsigned char>> get(std::string_view key) const;
};

// The asset table of the program being linked: defined by the generated source that
// `glyphtide_embed_assets()` adds to the executable (the app links `gt_ui_assets`).
const AssetTable& embedded_assets();

struct Rgba {
  unsigned char r, g, b, a;
};

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // relative to glyphtide://localhost/
  std::string title = "glyphtide - Image to Text";
  int width = 800;
  int height = 600;
  int min_width = 800;
  int min_height = 600;
  bool center = true;
  bool visible = false;  // shown by the page-load hook
  bool resizable = true;
  bool drag_drop = true;
  Rgba background{9, 9, 11, 255};
};

// 32 x 32 pixels, RGBA, rows from the top (4096 bytes).
std::vector<unsigned char> default_window_icon();

struct Context {
  std::string product_name = "glyphtide";
  std::string version = "0.1.123";
  std::string identifier = "com.brasmoor.glyphtide";
  std::string description = "Convert images to text using OCR";
  WindowConfig window;
  std::vector<unsigned char> icon = default_window_icon();
  const AssetTable* assets = nullptr;  // required
};

}  // namespace shell
