"""The window at its default and smallest size, 800 x 600, with the desktop in light and in dark
colour scheme (the page itself has one dark theme): every view is checked for what a person
would see cut or pushed out of the window, and the History view's Clear History button for its
look; screenshots of the views and dialogs are saved beside for review."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

from app_support import AppSession, app_env, clear_history_look, layout_problems, render_text_image, wait_for

APP = sys.argv.pop(1) if len(sys.argv) > 1 else None
OUT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(tempfile.gettempdir(), "e2e-screenshots")

SCHEMES = {"light": "Adwaita", "dark": "Adwaita:dark"}
MAKE_STANDIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "translation", "standin", "make_standin.py")
MUTED = "rgb(161, 161, 170)"
RED = "rgb(239, 68, 68)"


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
                    session.shown_engine("Advanced OCR")
                    self.assertEqual(layout_problems(session), [], "the default engine")
                    # The longest caption of the engines offered here, with the Extract button
                    # under the engine choice (800) and beside it (920, 1040).
                    session.choose_engine("zeln")
                    for width in (920, 1040, 800):
                        session.resize(width, 600)
                        self.assertEqual(layout_problems(session), [], "zeln chosen, %d x 600" % width)
                    session.choose_engine("tesseract")
                    self.assertEqual(layout_problems(session), [], "tesseract chosen")
                    empty = os.path.join(OUT, "extractor-%s.png" % scheme)
                    session.screenshot(empty)
                    session.drop_file(image)
                    self.assertEqual(session.extract()[0], "ok")
                    self.assertEqual(layout_problems(session), [], "with a result")
                    done = os.path.join(OUT, "extractor-result-%s.png" % scheme)
                    session.screenshot(done)
                for path in (empty, done):
                    self.assertEqual(png_size(path), (800, 600))

    def test_every_view_light_and_dark(self):
        """Each tab in turn, with a history row, Pandoc and a stand-in Argos Translate so that
        every view is there."""
        os.makedirs(OUT, exist_ok=True)
        for scheme, theme in SCHEMES.items():
            with self.subTest(scheme), tempfile.TemporaryDirectory() as home:
                image = os.path.join(home, "sample.png")
                render_text_image(image, "Hello world 123")
                argos = os.path.join(home, "argos")
                subprocess.run([sys.executable, MAKE_STANDIN, argos, "--pairs", "en-fr"], check=True,
                               stdout=subprocess.DEVNULL)
                env = app_env(home, GTK_THEME=theme, ARGOS_STANDIN_DATA=os.path.join(argos, "data"),
                              PATH=os.path.join(argos, "venv", "bin") + os.pathsep + os.environ["PATH"])
                with AppSession(APP, env) as session:
                    session.started()
                    self.assertEqual(session.run("return [innerWidth, innerHeight]"), [800, 600])
                    session.choose_engine("tesseract")
                    session.drop_file(image)
                    self.assertEqual(session.extract()[0], "ok")
                    tabs = ["Extractor", "Batch Extractor", "Converter", "Translation", "Settings", "History"]
                    wait_for(lambda: session.run("return [...document.querySelectorAll('nav label')]"
                                                 ".map(l => l.textContent.trim());") == tabs, "all six tabs")
                    for tab in tabs:
                        session.open_tab(tab)
                        self.assertEqual(layout_problems(session), [], "%s, %s" % (tab, scheme))
                        session.screenshot(os.path.join(OUT, "view-%s-%s.png" % (tab.lower().replace(" ", "-"), scheme)))
                    self.check_clear_history_button(session)

    def check_clear_history_button(self, session):
        """A muted bordered button that turns red under the pointer."""
        self.assertEqual(clear_history_look(session), [MUTED, "rgba(0, 0, 0, 0)", "1px solid rgb(39, 39, 42)", "6px", "13.6px"])
        button = [b for b in session.find_all("[data-tab=history] button") if session.text(b).strip() == "Clear History"]
        self.assertEqual(len(button), 1)
        session.hover(button[0])
        red = [RED, "rgba(239, 68, 68, 0.1)", "1px solid " + RED, "6px", "13.6px"]
        wait_for(lambda: clear_history_look(session) == red, "the button to turn red under the pointer")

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
