// get_licenses_content, get_desktop_integration_script and save_app_icon: files that ship in
// the resource folder, with a search beside the program and above it for unpacked bundles and
// development trees.
#include <sys/stat.h>

#include "app/commands.hpp"
#include "util/file.hpp"
#include "util/finder.hpp"
#include "util/text.hpp"

namespace app {

namespace {

namespace fs = std::filesystem;

// Each file name is kept once, so the search and the not-found message name the same file.
constexpr const char* kLicenses = "THIRD_PARTY_LICENSES.md";
constexpr const char* kScript = "install-desktop-integration.sh";
constexpr const char* kIcon = "128x128.png";
// The file whose install rules bundle the resources, and the folder of the development tree
// that holds them.
constexpr const char* kBundleConfig = "CMakeLists.txt";
// Only the icon search looks inside this folder: d/resources/icons/128x128.png.
constexpr const char* kNativeProject = "resources";

// Counts the starting folder too, so at most nine parents follow it.
constexpr int kWalkDepth = 10;

// For a folder /r this gives /r/_up_/THIRD_PARTY_LICENSES.md, /r/THIRD_PARTY_LICENSES.md and
// /r/_up_THIRD_PARTY_LICENSES.md, tried in that order. In the last one the prefix is part of the
// file name, not a folder.
std::vector<fs::path> license_candidates(const fs::path& d) {
  return {d / "_up_" / kLicenses, d / kLicenses, d / (std::string("_up_") + kLicenses)};
}

// The program folder and up to nine folders above it, ending early at the root.
std::vector<fs::path> upward_walk(const fs::path& start) {
  // From /opt/app/bin the list is /opt/app/bin, /opt/app, /opt and /, nearest first, and callers
  // rely on that order to prefer the closest match.
  std::vector<fs::path> folders;
  fs::path d = start;
  for (int i = 0; i < kWalkDepth; ++i) {
    folders.push_back(d);
    // The root is its own parent, so without the second test the walk would add / again until the
    // depth ran out. The first test ends a relative path such as a/b after a.
    if (!d.has_parent_path() || d.parent_path() == d) break;
    d = d.parent_path();
  }
  return folders;
}

// stat follows links, so the mode judged is that of the target. A shared folder with mode 1777
// counts as writable, since its S_IWOTH bit is set despite the sticky bit.
bool writable_by_others(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && (st.st_mode & S_IWOTH) != 0;
}

// A file met on the walk outside our own install may have been planted: one that others can
// change, or that sits in a folder others can write to, is passed over.
bool trusted_on_walk(const fs::path& p) {
  return !writable_by_others(p) && !writable_by_others(p.parent_path());
}

// Bytes that are not valid UTF-8 are an error here, not replaced, so a caller gets the exact file
// text or a cause to put behind its own prefix.
std::expected<std::string, std::string> read_text(const fs::path& p) {
  auto bytes = util::read_file(p);
  if (!bytes) return std::unexpected(bytes.error());
  if (!util::is_valid_utf8(*bytes)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::move(*bytes);
}

}  // namespace

// Tries the resource folder, its parent, the program folder and then the walk upward, stopping at
// the first hit. Every path tried is recorded, repeats included: with /r/app and /opt/bin and no
// hit, that is 3 + 3 + 3 + 3 paths plus 3 for each of /opt/bin, /opt and /, 21 in all.
LicenseSearch find_licenses(const std::optional<fs::path>& resource_dir, const std::optional<fs::path>& program_dir) {
  LicenseSearch s;
  auto examine = [&](const fs::path& p, bool walk) {
    // Recorded before the test, so a file that exists but is passed over on the walk still shows
    // up in the message.
    s.checked.push_back(p);
    if (util::path_exists(p) && (!walk || trusted_on_walk(p))) s.found = p;
    return s.found.has_value();
  };
  auto group = [&](const std::vector<fs::path>& candidates, bool walk = false) {
    for (const auto& c : candidates)
      if (examine(c, walk)) return true;
    return false;
  };
  if (resource_dir && group(license_candidates(*resource_dir))) return s;
  if (resource_dir) {
    // The same three names once more through the resource-path resolution.
    for (const char* rel : {"_up_/THIRD_PARTY_LICENSES.md", "THIRD_PARTY_LICENSES.md", "_up_THIRD_PARTY_LICENSES.md"})
      if (examine(*resource_dir / rel, false)) return s;
  }
  // A root resource folder is its own parent, and the inequality keeps its names from being tried
  // again under that guise.
  if (resource_dir && resource_dir->has_parent_path() && resource_dir->parent_path() != *resource_dir &&
      group(license_candidates(resource_dir->parent_path())))
    return s;
  if (program_dir && group(license_candidates(*program_dir))) return s;
  if (program_dir) {
    // The walk starts at the program folder again, this time with the permission test that the
    // direct try above leaves out.
    for (const auto& d : upward_walk(*program_dir))
      if (group(license_candidates(d), true)) return s;
  }
  return s;
}

// Line breaks go between entries, not after the last, so the blank line before the closing
// sentence stays the same for any number of paths. With neither folder known, the list is empty.
std::string licenses_not_found_message(const std::vector<fs::path>& checked) {
  std::string lines;
  for (size_t i = 0; i < checked.size(); ++i) {
    if (i) lines += '\n';
    lines += "  - " + util::path_text(checked[i]);
  }
  return std::string(kLicenses) + " not found. Checked paths:\n" + lines + "\n\nPlease ensure the file is bundled in " +
         kBundleConfig + " resources.";
}

// The resource folder wins when it has the script. Otherwise the nearest folder of the walk wins,
// and a candidate that fails the permission test does not end the search.
std::optional<fs::path> find_integration_script(const std::optional<fs::path>& resource_dir,
                                                const std::optional<fs::path>& program_dir) {
  if (resource_dir && util::path_exists(*resource_dir / kScript)) return *resource_dir / kScript;
  if (program_dir) {
    for (const auto& d : upward_walk(*program_dir)) {
      // Within one folder the assets copy goes before one lying directly in it.
      for (const auto& c : {d / "assets" / kScript, d / kScript})
        if (util::path_exists(c) && trusted_on_walk(c)) return c;
    }
  }
  return std::nullopt;
}

// An absent icon gives nothing, not an error; save_app_icon turns that into its message.
std::optional<fs::path> find_app_icon(const std::optional<fs::path>& resource_dir,
                                      const std::optional<fs::path>& program_dir) {
  if (resource_dir && util::path_exists(*resource_dir / kIcon)) return *resource_dir / kIcon;
  if (program_dir) {
    for (const auto& d : upward_walk(*program_dir)) {
      // Both places are tried in one folder before moving up, so a nearer resources/icons beats an
      // icons folder further up.
      for (const auto& c : {d / "icons" / kIcon, d / kNativeProject / "icons" / kIcon})
        if (util::path_exists(c)) return c;
    }
  }
  return std::nullopt;
}

std::expected<std::string, std::string> get_licenses_content(const std::optional<fs::path>& resource_dir,
                                                             const std::optional<fs::path>& program_dir) {
  auto search = find_licenses(resource_dir, program_dir);
  // The search hands back its list of tried paths along with the result, which is what lets this
  // error show where it looked.
  if (!search.found) return std::unexpected(licenses_not_found_message(search.checked));
  auto text = read_text(*search.found);
  if (!text) return std::unexpected("Failed to read licenses file: " + text.error());
  return text;
}

std::expected<std::string, std::string> get_desktop_integration_script(const std::optional<fs::path>& resource_dir,
                                                                       const std::optional<fs::path>& program_dir) {
  auto script = find_integration_script(resource_dir, program_dir);
  if (!script)
    return std::unexpected(std::string(kScript) + " not found. Please ensure it exists in the assets folder.");
  auto text = read_text(*script);
  if (!text) return std::unexpected("Failed to read script file: " + text.error());
  return text;
}

// The icon is read in full before the output is opened, so a missing or unreadable icon leaves an
// existing output file as it was.
std::expected<void, std::string> save_app_icon(const std::optional<fs::path>& resource_dir,
                                               const std::optional<fs::path>& program_dir,
                                               const std::string& output_path) {
  auto icon = find_app_icon(resource_dir, program_dir);
  if (!icon) return std::unexpected(std::string("App icon not found. Please ensure icons/128x128.png exists."));
  // Read as raw bytes without the UTF-8 test of read_text, which a PNG would fail.
  auto bytes = util::read_file(*icon);
  if (!bytes) return std::unexpected("Failed to read icon: " + bytes.error());
  return util::write_file(output_path, *bytes, "Failed to create output file: ", "Failed to write icon: ");
}

}  // namespace app
