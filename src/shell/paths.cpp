/*
 * Maps folder names to the user's folders through GLib and joins path pieces as text. The
 * application's own folders get the identifier appended, while folders such as Download go through
 * special, which may yield nothing. base_directory turns that absence, or an unknown name, into an
 * error string. Nothing here checks that a path exists on disk.
 */
#include "shell/paths.hpp"

#include <glib.h>

#include <system_error>

namespace shell {

std::filesystem::path local_data_folder(const std::string& identifier) {
  return std::filesystem::path(g_get_user_data_dir()) / identifier;
}

namespace {

std::optional<std::filesystem::path> special(GUserDirectory which) {
  const char* dir = g_get_user_special_dir(which);
  // GLib gives null for a folder the user has not configured, and a path must not be built from
  // null.
  if (!dir || !*dir) return std::nullopt;
  return std::filesystem::path(dir);
}

}  // namespace

std::optional<std::filesystem::path> download_folder() { return special(G_USER_DIRECTORY_DOWNLOAD); }

std::expected<std::filesystem::path, std::string> base_directory(const std::string& name,
                                                                 const std::string& identifier) {
  std::optional<std::filesystem::path> dir;
  if (name == "AppLocalData" || name == "AppData") dir = local_data_folder(identifier);
  else if (name == "AppConfig") dir = std::filesystem::path(g_get_user_config_dir()) / identifier;
  else if (name == "AppCache") dir = std::filesystem::path(g_get_user_cache_dir()) / identifier;
  else if (name == "Home") dir = std::filesystem::path(g_get_home_dir());
  else if (name == "Temp") dir = std::filesystem::path(g_get_tmp_dir());
  else if (name == "Download") dir = special(G_USER_DIRECTORY_DOWNLOAD);
  else if (name == "Picture") dir = special(G_USER_DIRECTORY_PICTURES);
  else if (name == "Document") dir = special(G_USER_DIRECTORY_DOCUMENTS);
  else if (name == "Desktop") dir = special(G_USER_DIRECTORY_DESKTOP);
  else return std::unexpected("unknown base directory: " + name);
  if (!dir) return std::unexpected("the " + name + " folder is not set for this user");
  return *dir;
}

std::string join_paths(const std::vector<std::string>& pieces) {
  std::filesystem::path joined;
  for (const auto& piece : pieces)
    if (!piece.empty()) joined /= piece;
  // Normalising keeps a trailing slash, so the loop strips it but spares the root: "/data", "a",
  // "../b/" give "/data/b/", then "/data/b". No pieces give ".".
  std::string text = joined.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.empty() ? std::string(".") : text;
}

}  // namespace shell
