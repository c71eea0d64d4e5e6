"""The Converter and Translation tabs of the application binary in its real window: real
Pandoc, and a stand-in Argos Translate in a virtual environment on the search path."""
import http.server
import os
import subprocess
import sys
import tempfile
import threading
import unittest
import zipfile

from app_support import PATIENCE, AppSession, answer_file_dialog, app_env, wait_for

APP = sys.argv.pop(1) if len(sys.argv) > 1 else None
HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_STANDIN = os.path.join(HERE, "..", "translation", "standin", "make_standin.py")


def tab_labels(session):
    return session.run("return [...document.querySelectorAll('[role=radiogroup] label')].map(l => l.textContent);")


def open_tab(session, label):
    session.run("[...document.querySelectorAll('[role=radiogroup] label')]"
                ".find(l => l.textContent === arguments[0]).click();", label)
    wait_for(lambda: session.run("return document.querySelector('.tab-content:last-child')?.dataset.tab") ==
             label.lower(), "the %s tab" % label)


def button_with_text(session, text):
    return session.run("return [...document.querySelectorAll('button')].some(b => b.textContent.trim() === arguments[0]"
                       " && !b.disabled);", text)


def click_button(session, text):
    wait_for(lambda: button_with_text(session, text), "an enabled button %r" % text)
    session.run("[...document.querySelectorAll('button')].find(b => b.textContent.trim() === arguments[0]).click();", text)


def with_download_folder(home):
    """A home whose XDG download folder exists, so the converter writes there."""
    downloads = os.path.join(home, "Downloads")
    os.makedirs(downloads)
    config = os.path.join(home, "XDG_CONFIG_HOME")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
    return downloads


class GatedPackages(http.server.ThreadingHTTPServer):
    """Serves package files: half of each at once, the rest when `gate` is set, so that the
    download is under way for as long as the test needs to look at it."""

    def __init__(self, folder):
        self.folder = folder
        self.gate = threading.Event()
        super().__init__(("127.0.0.1", 0), GatedHandler)


class GatedHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = os.path.join(self.server.folder, os.path.basename(self.path))
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        half = len(body) // 2
        self.wfile.write(body[:half])
        self.wfile.flush()
        self.server.gate.wait(PATIENCE)
        self.wfile.write(body[half:])

    def log_message(self, *args):
        pass


class ToolTabsTest(unittest.TestCase):
    def test_converter_with_real_pandoc(self):
        with tempfile.TemporaryDirectory() as home:
            downloads = with_download_folder(home)
            docs = os.path.join(home, "docs")
            os.makedirs(docs)
            inputs = []
            for name, title in (("alpha.md", "Alpha Report"), ("beta.md", "Beta Notes")):
                path = os.path.join(docs, name)
                with open(path, "w") as f:
                    f.write("# %s\n\nSome *text*.\n" % title)
                inputs.append(path)
            with open(os.path.join(docs, "a.bin"), "wb") as f:
                f.write(b"\0")
            with AppSession(APP, app_env(home)) as session:
                session.started()
                with self.subTest("the Converter tab comes right after Batch Extractor"):
                    # Checked on the reading that showed the tab: the bar may be drawn again after it.
                    labels = wait_for(lambda: (lambda shown: "Converter" in shown and shown)(tab_labels(session) or []),
                                      "the Converter tab")
                    self.assertEqual(labels[:3], ["Extractor", "Batch Extractor", "Converter"])

                with self.subTest("the document dialog shows the Markdown files and hides the rest"):
                    open_tab(session, "Converter")
                    click_button(session, "Select Documents")
                    # The folder is opened first, then its first file shown is taken: a.bin
                    # would come first if the dialog showed every file.
                    answer_file_dialog("Open File", docs + "/")
                    wait_for(lambda: button_with_text(session, "Convert Document"), "the chosen document")
                    listed = session.run("return document.querySelector('[data-tab=converter]').textContent")
                    self.assertIn(os.path.join(docs, "alpha.md"), listed)
                    self.assertNotIn("a.bin", listed)
                    click_button(session, "Clear All")

                with self.subTest("two dropped Markdown files become Word documents"):
                    open_tab(session, "Converter")
                    session.run("window.__GLYPHTIDE_IPC__._dispatch('file-drop', arguments[0]);", inputs)
                    wait_for(lambda: button_with_text(session, "Convert 2 Documents"), "the two documents")
                    session.click_css("button[aria-label='Output Format']", "the format drop-down")
                    session.click_css("[role=option][data-key='docx']", "the docx option")
                    wait_for(lambda: not session.find("[role=option]"), "the drop-down to close")
                    click_button(session, "Convert 2 Documents")
                    status = session.wait_element(".sexy-box.success", "the success line")
                    self.assertEqual(session.text(status), "Successfully converted 2 documents.")
                    for stem, title in (("alpha", "Alpha Report"), ("beta", "Beta Notes")):
                        with zipfile.ZipFile(os.path.join(downloads, stem + ".docx")) as docx:
                            self.assertIn(title, docx.read("word/document.xml").decode("utf-8"))

    def test_translation_with_a_standin_toolkit(self):
        with tempfile.TemporaryDirectory() as home:
            root = os.path.join(home, "argos")
            server = GatedPackages(os.path.join(root, "packages"))
            threading.Thread(target=server.serve_forever, daemon=True).start()
            try:
                subprocess.run([sys.executable, MAKE_STANDIN, root, "--pairs", "de-en,en-es,en-fr",
                                "--base-url", "http://127.0.0.1:%d" % server.server_address[1]], check=True)
                env = app_env(home, PATH=os.path.join(root, "venv", "bin") + os.pathsep + os.environ["PATH"],
                              ARGOS_STANDIN_DATA=os.path.join(root, "data"))
                with AppSession(APP, env) as session:
                    self.run_translation(session, server)
            finally:
                server.gate.set()
                server.shutdown()
                server.server_close()

    def run_translation(self, session, server):
        session.started()
        wait_for(lambda: "Translation" in tab_labels(session), "the Translation tab")
        open_tab(session, "Translation")
        chosen = "return document.querySelector(\"button[aria-label='\" + arguments[0] + \"']\")?.textContent"
        wait_for(lambda: session.run(chosen, "Source Language") == "EN", "EN as the source")
        self.assertEqual(session.run(chosen, "Target Language"), "ES")

        session.run("const t = document.querySelector('textarea[placeholder=\"Enter text to translate...\"]');"
                    "t.value = 'Good morning'; t.dispatchEvent(new Event('input', {bubbles: true}));")
        click_button(session, "Translate")
        # The en->es package is half sent: the download is under way until the gate opens.
        block = session.wait_element("[aria-label='Download progress']", "the download progress")
        self.assertIn("Downloading Language Model...", session.text(block))
        server.gate.set()
        result = wait_for(lambda: session.run("return document.querySelector('textarea[aria-label=Result]').value"),
                          "the translation")
        self.assertEqual(result, "[en>es]Good morning")
        wait_for(lambda: not session.find("[aria-label='Download progress']"), "the progress block to go")


if __name__ == "__main__":
    unittest.main()
