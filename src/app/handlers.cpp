/*
 * Shows the window on page loads and forwards drag-and-drop from the window to the page as named
 * events whose payload is a list of path texts, or null when the drag leaves.
 */
#include "app/handlers.hpp"

#include "util/text.hpp"

namespace app {

namespace {
nlohmann::json path_list(const std::vector<std::filesystem::path>& paths) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& p : paths) list.push_back(util::path_text(p));
  return list;
}
}  // namespace

void handle_page_load(shell::Window& window, const shell::PageLoad&) { window.show(); }

void handle_window_event(shell::App& app, const shell::WindowEvent& event) {
  using Kind = shell::WindowEvent::Kind;
  // A refused emit changes nothing for the user; it is not reported.
  switch (event.kind) {
    case Kind::DragEnter:
      (void)app.emit("file-drop-hover", path_list(event.paths));
      break;
    // Uses the same event name as DragEnter but with an empty list, so listeners must take the
    // paths from the first event.
    case Kind::DragOver:
      (void)app.emit("file-drop-hover", nlohmann::json::array());
      break;
    case Kind::DragDrop:
      (void)app.emit("file-drop", path_list(event.paths));
      break;
    case Kind::DragLeave:
      (void)app.emit("file-drop-cancelled", nullptr);
      break;
    case Kind::Other:
      break;
  }
}

}  // namespace app
