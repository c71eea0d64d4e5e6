/*
 * Checks how page-load and window events are passed on, with a fake window that counts show calls
 * and a fake app that keeps emitted events in order. Drag events have to come out as named events
 * whose payload is a JSON list of paths or null.
 */
#include "app/handlers.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace {

using namespace test_app;
using Kind = shell::WindowEvent::Kind;

TEST(PageLoad, ShowsTheWindowAtEveryNotification) {
  FakeWindow window;
  app::handle_page_load(window, {shell::PageLoad::Kind::Started, "glyphtide://localhost/"});
  app::handle_page_load(window, {shell::PageLoad::Kind::Finished, "glyphtide://localhost/"});
  app::handle_page_load(window, {shell::PageLoad::Kind::Started, "glyphtide://localhost/"});
  EXPECT_EQ(window.shown, 3);
}

TEST(WindowEvents, DragAndDrop) {
  FakeApp fake;
  app::handle_window_event(fake, {Kind::DragEnter, {"/a/one.png", "/b/tw\xffo.png"}});
  app::handle_window_event(fake, {Kind::DragOver, {}});
  app::handle_window_event(fake, {Kind::DragOver, {}});
  app::handle_window_event(fake, {Kind::DragLeave, {}});
  app::handle_window_event(fake, {Kind::DragDrop, {"/x/1", "/x/2", "/x/3"}});
  app::handle_window_event(fake, {Kind::Other, {}});
  // Six events go in and five come out, since Other emits nothing. The byte ff is not valid UTF-8
  // and becomes U+FFFD (ef bf bd).
  const std::vector<std::pair<std::string, shell::Json>> expected = {
      {"file-drop-hover", shell::Json{"/a/one.png", "/b/tw\xef\xbf\xbdo.png"}},
      {"file-drop-hover", shell::Json::array()},
      {"file-drop-hover", shell::Json::array()},
      {"file-drop-cancelled", nullptr},
      {"file-drop", shell::Json{"/x/1", "/x/2", "/x/3"}},
  };
  EXPECT_EQ(fake.events, expected);
}

}  // namespace
