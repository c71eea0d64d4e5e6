"""The Settings tab in the real window: a path row kept across a restart, the tool
diagnostics, the comparison table's choice of engine, the licence notices and the
desktop-integration script saved through the desktop save dialog."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

from app_support import AppSession, answer_file_dialog, app_env, database_file, render_text_image, sqlite, wait_for

APP = sys.argv.pop(1) if len(sys.argv) > 1 else None
RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources")
TESSERACT_ROW = "input[placeholder='e.g. /usr/local/bin/tesseract']"
TOGGLE = "button[aria-label='Toggle Tesseract Path']"


def tesseract_version():
    out = subprocess.run(["tesseract", "--version"], capture_output=True, text=True)
    return re.search(r"tesseract v?(\S+)", out.stdout + out.stderr).group(1)


def read(path):
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return f.read()


def tesseract_card(session):
    return session.run("const c = document.querySelector('[data-tool=tesseract]'); return c ? c.innerText : null;")


class SettingsTest(unittest.TestCase):
    def test_path_row_survives_a_restart_and_diagnostics_show_tesseract(self):
        with tempfile.TemporaryDirectory() as home:
            db = database_file(home)
            link = os.path.join(home, "tools", "tesseract")
            os.makedirs(os.path.dirname(link))
            os.symlink("/usr/bin/tesseract", link)
            with AppSession(APP, app_env(home)) as session:
                session.started()
                session.open_tab("Settings")
                field = session.wait_element(TESSERACT_ROW)
                wait_for(lambda: session.run("return document.querySelector(arguments[0]).value", TESSERACT_ROW),
                         "the detected path")
                self.assertEqual(session.run("return document.querySelector(arguments[0]).disabled", TESSERACT_ROW), True)
                session.click(session.wait_element(TOGGLE))
                wait_for(lambda: not session.run("return document.querySelector(arguments[0]).disabled", TESSERACT_ROW),
                         "the editable field")
                session.clear(field)
                session.type_into(field, link)
                wait_for(lambda: sqlite(db, "SELECT value FROM settings WHERE key = 'tesseractPath'") == [{"value": link}],
                         "the stored path")
            with AppSession(APP, app_env(home)) as session:
                session.started()
                session.open_tab("Settings")
                session.wait_element(TESSERACT_ROW)
                self.assertEqual(session.run("return document.querySelector(arguments[0]).value", TESSERACT_ROW), link)
                self.assertEqual(session.run("return document.querySelector(arguments[0]).getAttribute('aria-pressed')", TOGGLE),
                                 "true")
                self.assertFalse(session.run("return document.querySelector(arguments[0]).disabled", TESSERACT_ROW))
                card = wait_for(lambda: (tesseract_card(session) or "").find("Ready") >= 0 and tesseract_card(session),
                                "the Tesseract card")
                self.assertIn("Version: " + tesseract_version(), card)
                self.assertIn(link, card)

    def test_comparison_row_chooses_the_engine(self):
        with tempfile.TemporaryDirectory() as home:
            db = database_file(home)
            with AppSession(APP, app_env(home)) as session:
                session.started()
                session.open_tab("Settings")
                row = session.wait_element("tr[data-id=zeln] td")
                # Rows of engines the machine lacks cannot be chosen.
                session.click(session.wait_element("tr[data-id=native] td"))
                session.click(row)
                wait_for(lambda: session.find("tr[data-id=zeln][data-selected]"), "the selected row")
                self.assertIsNone(session.find("tr[data-id=native][data-selected]"))
                wait_for(lambda: sqlite(db, "SELECT value FROM settings WHERE key = 'ocrEngine'") == [{"value": "zeln"}],
                         "the stored engine")
                session.open_tab("Extractor")
                self.assertIn("Simple OCR", session.shown_engine(showing="Simple OCR"))
                image = os.path.join(home, "words.png")
                render_text_image(image, "Hello world")
                session.drop_file(image)
                self.assertEqual(session.extract()[0], "ok")
                wait_for(lambda: sqlite(db, "SELECT engine_used FROM ocr_records") == [{"engine_used": "zeln"}],
                         "the run recorded with zeln")

    def test_licences_and_desktop_integration_script(self):
        with open(os.path.join(RESOURCES, "THIRD_PARTY_LICENSES.md")) as f:
            notices = f.read()
        heading = next(line[2:].strip() for line in notices.splitlines() if line.startswith("# "))
        with open(os.path.join(RESOURCES, "install-desktop-integration.sh")) as f:
            script = f.read()
        with tempfile.TemporaryDirectory() as home:
            target = os.path.join(home, "saved", "install-desktop-integration.sh")
            os.makedirs(os.path.dirname(target))
            with AppSession(APP, app_env(home)) as session:
                session.started()
                session.open_tab("Settings")
                with self.subTest("the licence notices"):
                    session.click_button("View Third-Party Licenses")
                    shown = wait_for(lambda: session.run("const h = document.querySelector('[role=dialog] .licenses-content h1');"
                                                         "return h ? h.textContent : null;"), "the notices")
                    self.assertEqual(shown, heading)
                    self.assertIsNone(session.find("[role=dialog] .licenses-content script"))
                    session.click(session.wait_element("[role=dialog] button[aria-label=Close]"))
                    wait_for(lambda: not session.find("[role=dialog]"), "the viewer to close")
                with self.subTest("Download Script through the save dialog"):
                    session.click_button("Fix Desktop Icon")
                    session.wait_element("[role=dialog]", "the integration help")
                    session.click_button("Download Script", "document.querySelector('[role=dialog]')")
                    answer_file_dialog("Save File", target)
                    wait_for(lambda: read(target) == script, "the saved script")
                    wait_for(lambda: session.run("return document.body.innerText.includes('Script Downloaded')"), "the toast")


if __name__ == "__main__":
    unittest.main()
