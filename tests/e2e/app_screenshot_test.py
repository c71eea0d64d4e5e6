"""Screenshots of the extractor at 800 x 600 for review, with the desktop in light and in dark
colour scheme (the page itself has one dark theme). They are saved, not compared."""
import os
import struct
import sys
import tempfile
import unittest

from app_support import AppSession, app_env, render_text_image, wait_for

APP = sys.argv.pop(1) if len(sys.argv) > 1 else None
OUT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(tempfile.gettempdir(), "e2e-screenshots")

SCHEMES = {"light": "Adwaita", "dark": "Adwaita:dark"}


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


class ScreenshotTest(unittest.TestCase):
    def test_extractor_screenshots(self):
        os.makedirs(OUT, exist_ok=True)
        for scheme, theme in SCHEMES.items():
            with self.subTest(scheme), tempfile.TemporaryDirectory() as home:
                image = os.path.join(home, "sample.png")
                render_text_image(image, "Hello world 123")
                with AppSession(APP, app_env(home, GTK_THEME=theme)) as session:
                    session.started()
                    self.assertEqual(session.run("return matchMedia('(prefers-color-scheme: dark)').matches"),
                                     scheme == "dark")
                    self.assertEqual(session.run("return [innerWidth, innerHeight]"), [800, 600])
                    session.choose_engine("tesseract")
                    empty = os.path.join(OUT, "extractor-%s.png" % scheme)
                    session.screenshot(empty)
                    session.drop_file(image)
                    self.assertEqual(session.extract()[0], "ok")
                    done = os.path.join(OUT, "extractor-result-%s.png" % scheme)
                    session.screenshot(done)
                for path in (empty, done):
                    self.assertEqual(png_size(path), (800, 600))

    def test_view_screenshots(self):
        """The History, Batch Extractor and Settings tabs and the dialogs, each section of the
        long Settings tab scrolled into view."""
        os.makedirs(OUT, exist_ok=True)
        shots = []

        def shot(name):
            path = os.path.join(OUT, name + ".png")
            session.screenshot(path)
            shots.append(path)

        def scroll_to(css):
            # Scrolled without animation; the shot waits until the element has stopped moving.
            session.run("document.querySelector(arguments[0]).scrollIntoView({block: 'start', behavior: 'instant'});"
                        "window.__lastTop = null;", css)
            wait_for(lambda: session.run("const top = document.querySelector(arguments[0]).getBoundingClientRect().top;"
                                         "const still = window.__lastTop === top; window.__lastTop = top; return still;",
                                         css), "the scroll to " + css)

        with tempfile.TemporaryDirectory() as home:
            image = os.path.join(home, "sample.png")
            render_text_image(image, "Hello world 123")
            with AppSession(APP, app_env(home)) as session:
                session.started()
                session.choose_engine("tesseract")
                session.drop_file(image)
                self.assertEqual(session.extract()[0], "ok")
                session.open_tab("History")
                session.wait_element("[data-tab=history] div[role=button] img", "the history entry")
                shot("history")
                session.open_tab("Batch Extractor")
                shot("batch")
                session.run("[...document.querySelectorAll('[data-tab=batch] label')]"
                            ".find(l => l.textContent === 'Merge all into single file').click();")
                session.wait_element("[data-tab=batch] input[placeholder='batch_result.txt']")
                scroll_to("[data-tab=batch] button.button:last-of-type")
                shot("batch-merge")
                session.open_tab("Settings")
                wait_for(lambda: session.find("[data-sticky=true]"), "the pinned table")
                shot("settings")
                for i, css in enumerate(["tbody", "input[placeholder='e.g. /usr/local/bin/tesseract']",
                                         "input[placeholder='e.g. /usr/local/bin/pandoc']", ".cli-diagnostics",
                                         "input[placeholder='Paste your API key']", ".info-box"]):
                    scroll_to(css)
                    shot("settings-%d" % (i + 1))
                session.click_button("View Third-Party Licenses")
                session.wait_element("[role=dialog] .licenses-content h1", "the notices")
                shot("dialog-licenses")
                session.click(session.wait_element("[role=dialog] button[aria-label=Close]"))
                wait_for(lambda: not session.find("[role=dialog]"), "the viewer to close")
                session.click_button("Fix Desktop Icon")
                session.wait_element("[role=dialog]", "the integration help")
                shot("dialog-desktop-integration")
                session.run("document.querySelector('[role=dialog] button:last-child').click();")
                wait_for(lambda: not session.find("[role=dialog]"), "the help to close")
                scroll_to(".link-button")
                session.click_button("View installation guide")
                session.wait_element("[role=dialog]", "the Tesseract guide")
                shot("dialog-tesseract-guide")
                session.click_button("Cancel", "document.querySelector('[role=dialog]')")
                wait_for(lambda: not session.find("[role=dialog]"), "the guide to close")
                session.run("[...document.querySelectorAll('.link-button')].filter(b => b.textContent === 'View installation guide')[2].click();")
                session.wait_element("[role=dialog]", "the Argos guide")
                shot("dialog-argos-guide")
        for path in shots:
            self.assertEqual(png_size(path), (800, 600))


if __name__ == "__main__":
    unittest.main()
