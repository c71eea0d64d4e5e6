#include "saas/extract.hpp"

#include <glib.h>

#include <memory>
#include <vector>

#include "saas/records.hpp"
#include "util/text.hpp"

namespace saas {

namespace {

using Json = nlohmann::json;

std::string pick_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_object()) return json_text(value);
  if (auto pages = value.find("pages"); pages != value.end() && pages->is_array()) {
    std::vector<std::string> taken;
    for (const auto& page : *pages) {
      if (!page.is_object()) continue;
      auto md = page.find("markdown");
      if (md != page.end() && md->is_string()) taken.push_back(md->get<std::string>());
    }
    if (taken.empty()) return json_text(value);
    std::string joined = taken[0];
    for (size_t i = 1; i < taken.size(); ++i) joined += "\n\n---\n\n" + taken[i];
    return joined;
  }
  for (const char* key : {"text", "content", "markdown"}) {
    if (auto it = value.find(key); it != value.end() && it->is_string()) return it->get<std::string>();
  }
  return json_text(value);
}

// Removes the image references the service leaves in its Markdown. GRegex matches \d against
// every Unicode decimal digit.
std::string remove_image_references(const std::string& text) {
  static const char* const kPattern =
      R"(!\[img-\d+\.(?:jpeg|jpg|png|gif|webp)\]\(img-\d+\.(?:jpeg|jpg|png|gif|webp)\))";
  GError* error = nullptr;
  std::unique_ptr<GRegex, decltype(&g_regex_unref)> regex(g_regex_new(kPattern, G_REGEX_OPTIMIZE, GRegexMatchFlags(0), &error),
                                                          g_regex_unref);
  if (!regex) {
    g_clear_error(&error);
    return text;
  }
  // GRegex works on valid UTF-8 only; texts from the JSON reader are, others are cleaned first.
  const std::string input = util::is_valid_utf8(text) ? text : util::utf8_lossy(text);
  // The matches are cut out by their positions rather than by GRegex's replacement, whose
  // result ends at the first NUL: a text may carry one ("\u0000" in the answer).
  GMatchInfo* match = nullptr;
  std::string out;
  size_t kept = 0;
  g_regex_match_full(regex.get(), input.data(), static_cast<gssize>(input.size()), 0, GRegexMatchFlags(0), &match,
                     &error);
  while (match && g_match_info_matches(match)) {
    gint start = 0, end = 0;
    if (g_match_info_fetch_pos(match, 0, &start, &end)) {
      out.append(input, kept, static_cast<size_t>(start) - kept);
      kept = static_cast<size_t>(end);
    }
    if (!g_match_info_next(match, &error)) break;
  }
  g_match_info_free(match);
  g_clear_error(&error);
  out.append(input, kept);
  return out;
}

}  // namespace

std::string extract_text_from_result(const nlohmann::json& value) {
  return std::string(util::trim(remove_image_references(pick_text(value))));
}

}  // namespace saas
