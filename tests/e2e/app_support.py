"""Helpers for the end-to-end suites of the application binary.

The binary runs under WebKitWebDriver with "--automation", with its home, data, cache and
config folders in a temporary folder, so every run starts from a first start unless a test
reuses the folder on purpose.
"""
import base64
import json
import os
import select
import shutil
import subprocess
import time

from webdriver import PATIENCE, Session, WebDriverError, wait_until

WINDOW_TITLE = "glyphtide - Image to Text"
APP_ID = "com.brasmoor.glyphtide"
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


def app_env(home, **extra):
    """The caller's environment with HOME and the XDG folders under `home`."""
    env = dict(os.environ)
    env["HOME"] = home
    for var in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"):
        env[var] = os.path.join(home, var)
    env.update(extra)
    return env


def database_file(home):
    return os.path.join(home, "XDG_DATA_HOME", APP_ID, "glyphtide.db")


def wait_for(check, what, timeout=PATIENCE):
    """Polls `check` until it answers something truthy and returns that answer; a driver error
    counts as not yet (the page may be between two renders)."""
    last = [None]

    def attempt():
        try:
            last[0] = check()
        except WebDriverError as e:
            last[0] = e
            return None
        return last[0]
    try:
        return wait_until(attempt, what, timeout, 0.25)
    except WebDriverError:
        raise AssertionError("timed out waiting for %s (last: %r)" % (what, last[0])) from None


def sqlite(path, query):
    """Rows of `query` on the database file, read with the sqlite3 command-line tool."""
    # The program may be writing: wait for its locks rather than fail.
    done = subprocess.run(["sqlite3", "-json", "-readonly", "-cmd", ".timeout 10000", path, query],
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError("sqlite3 %s: %s" % (query, done.stderr.strip()))
    return json.loads(done.stdout) if done.stdout.strip() else []


def render_text_image(path, text):
    """Renders `text` in black DejaVu Sans on white into a PNG."""
    convert = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else shutil.which("convert")
    subprocess.run([convert, "-size", "900x220", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "64",
                    "-fill", "black", "-gravity", "center", "-annotate", "+0+0", text, path], check=True)


def visible_windows(title=WINDOW_TITLE):
    """Ids of the mapped X windows with exactly this title."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                           capture_output=True, text=True)
    return found.stdout.split()


def window_size(window):
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], check=True,
                              capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
    return int(values["WIDTH"]), int(values["HEIGHT"])


class AppSession(Session):
    """A WebDriver session on the application's window, with element and page helpers."""

    def __init__(self, binary, env):
        super().__init__(binary, env=env)

    def find_all(self, css):
        found = self._call("POST", "/session/%s/elements" % self.id, {"using": "css selector", "value": css})
        return [e[ELEMENT] for e in found]

    def find(self, css):
        found = self.find_all(css)
        return found[0] if found else None

    def wait_element(self, css, what=None):
        return wait_for(lambda: self.find(css), what or css)

    def click(self, element):
        self._call("POST", "/session/%s/element/%s/click" % (self.id, element), {})

    def text(self, element):
        return self._call("GET", "/session/%s/element/%s/text" % (self.id, element))

    def screenshot(self, path):
        data = self._call("GET", "/session/%s/screenshot" % self.id)
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def resize(self, width, height):
        """Gives the window a new size and waits until the page has taken it."""
        self._call("POST", "/session/%s/window/rect" % self.id, {"width": width, "height": height})
        wait_for(lambda: self.run("return [innerWidth, innerHeight]") == [width, height],
                 "the page at %d x %d" % (width, height))

    def started(self):
        """Waits for the page's application root; answers the page's URL."""
        self.wait_element("#root main.container", "the application root")
        return self.get("url")

    def open_engine_list(self):
        """Presses the engine trigger once and waits for its options. The list stays open while
        the start-up probes change it."""
        self.click(self.wait_element("button[aria-label='OCR Engine']", "the engine trigger"))
        self.wait_element("[role=option]", "the engine options")

    def engine_options(self):
        """The open drop-down's options as [engine id, label] pairs in their order on screen,
        read in one go (the label: the texts of the option's name parts, joined by " | ")."""
        return self.run("return [...document.querySelectorAll('[role=option]')].map(o => [o.getAttribute('data-key'),"
                        " [...o.querySelectorAll(\"span[style*='inline-flex'] > span\")].map(s => s.textContent)"
                        ".join(' | ')]);")

    def offered_engines(self):
        """The engine ids of the open drop-down, in their order on screen."""
        return [key for key, _ in self.engine_options()]

    def wait_engines(self, expected):
        """Waits until the open drop-down offers exactly the engines `expected` (the start-up
        probes update it in place as they land) and answers its options then."""
        def attempt():
            if not self.find("button[aria-label='OCR Engine'][aria-expanded='true']"):
                raise AssertionError("the engine list closed while it was waited on")
            options = self.engine_options()
            return options if [key for key, _ in options] == expected else None
        return wait_for(attempt, "the engines %r" % (expected,))

    def click_css(self, css, what=None):
        """Waits for the first element matching `css` and clicks it."""
        self.click(self.wait_element(css, what))

    def choose_engine(self, engine):
        """Opens the engine list, waits for the engine's option (it may appear only when its
        start-up probe lands), presses that element and waits until the closed trigger shows
        it. The list keeps its option elements while the probes land: an option drawn anew
        fails the test."""
        if not self.find("[role=option]"):
            self.open_engine_list()
        option = self.wait_element("[role=option][data-key='%s']" % engine, "the option " + engine)

        def caption():
            try:
                lines = (self.text(option) or "").strip().splitlines()
            except WebDriverError as e:
                raise AssertionError("the option %s was drawn anew: %s" % (engine, e)) from None
            return lines[0] if lines else None
        label = wait_for(caption, "the caption of the option " + engine)
        self.click(option)
        wait_for(lambda: not self.find("[role=option]") and label in (self.shown_engine() or ""),
                 "the engine trigger showing " + engine)

    def shown_engine(self, showing=None):
        """The engine trigger's text; with `showing`, once the text contains it (the stored
        choice lands after the first paint)."""
        def attempt():
            trigger = self.find("button[aria-label='OCR Engine']")
            text = self.text(trigger) if trigger else None
            return text if text is not None and (showing is None or showing in text) else None
        return wait_for(attempt, "the engine trigger" + (" showing " + showing if showing else ""))

    def drop_file(self, path):
        """Delivers a "file-drop" event for `path` the way the native side does and waits for
        the preview."""
        self.run("window.__GLYPHTIDE_IPC__._dispatch('file-drop', [arguments[0]]);", path)
        self.wait_element(".image-preview img", "the preview")

    def extract(self):
        """Presses "Extract Text" and answers the shown text (or raises with the error)."""
        button = self.wait_element(".left-panel button.button:not([disabled])", "Extract Text")
        self.assert_label(button, "Extract Text")
        self.click(button)

        def outcome():
            result = self.find(".result-text, .result-card")
            if result:
                return ("ok", self.text(result))
            error = self.find(".left-panel .error")
            if error:
                return ("error", self.text(error))
            return None
        answer = wait_for(outcome, "the recognition")
        wait_for(lambda: self.run("return ![...document.querySelectorAll('button')]"
                                  ".some(b => b.textContent === 'Processing...');"), "the run to end")
        return answer

    def assert_label(self, element, label):
        shown = self.text(element)
        if shown != label:
            raise AssertionError("expected a button %r, found %r" % (label, shown))

    def open_tab(self, label):
        """Shows the tab with this caption and waits for its slide to end."""
        self.run("const item = [...document.querySelectorAll('nav label')].find(l => l.textContent.trim() === arguments[0]);"
                 "if (!item) throw new Error('no tab ' + arguments[0]); item.click();", label)
        wait_for(lambda: self.run(
            "const t = [...document.querySelectorAll('.tab-content')];"
            "return t.length === 1 && !/slide-/.test(t[0].className) ? t[0].dataset.tab : null;"), "the tab " + label)

    def click_button(self, label, scope="document"):
        """Clicks the enabled button whose text is `label`."""
        def attempt():
            return self.run(
                "const b = [...%s.querySelectorAll('button')].find(b => b.textContent.trim() === arguments[0] && !b.disabled);"
                "if (!b) return false; b.scrollIntoView({block: 'center'}); b.click(); return true;" % scope, label)
        wait_for(attempt, "the button " + label)

    def hover(self, element):
        """Moves the pointer over the element's centre."""
        self._call("POST", "/session/%s/actions" % self.id, {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "duration": 0, "origin": {ELEMENT: element}, "x": 0, "y": 0}]}]})

    def type_into(self, element, text):
        """Types `text` at the end of a field's value, as the keyboard does."""
        self._call("POST", "/session/%s/element/%s/value" % (self.id, element), {"text": text})

    def clear(self, element):
        self._call("POST", "/session/%s/element/%s/clear" % (self.id, element), {})


# The page's checks of what a person would see, shared with the browser tests (see the files).
_PAGE_CHECKS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ui", "tests", "e2e")


def _page_check(session, name):
    with open(os.path.join(_PAGE_CHECKS, name + ".js")) as f:
        return session.run("return (%s)();" % f.read())


def layout_problems(session):
    """What the window shows cut or pushed out of it, as a list of descriptions."""
    return _page_check(session, "layoutProblems")


def clear_history_look(session):
    """The History view's Clear History button: text colour, background, top border, corner
    radius and text size as computed; None while it is not shown."""
    return _page_check(session, "clearHistoryLook")


def answer_file_dialog(title, path, timeout=PATIENCE):
    """Answers the desktop file dialog titled `title` with `path` on the real keyboard: the
    pointer goes over the dialog (without a window manager the keyboard follows it), the
    location is pasted (typing would race the dialog's completion) and confirmed."""
    window = wait_for(lambda: visible_windows(title), "the dialog " + title, timeout)[0]
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], check=True,
                              capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
    x = int(values["X"]) + int(values["WIDTH"]) // 2
    y = int(values["Y"]) + int(values["HEIGHT"]) // 2
    helper = os.path.join(os.path.dirname(os.path.abspath(__file__)), "set_clipboard_text.py")
    owner = subprocess.Popen(["/usr/bin/python3", helper, path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             bufsize=0, env=dict(os.environ, NO_AT_BRIDGE="1"))
    try:
        if read_line(owner.stdout, "the clipboard helper", timeout) != "ready":
            raise AssertionError("the clipboard helper did not start")
        # An open dialog takes a location after Ctrl+L; a save dialog has its name field focused.
        select = "ctrl+a" if title.startswith("Save") else "ctrl+l"
        keys = ["xdotool", "mousemove", str(x), str(y), "key", select, "key", "ctrl+a", "key", "ctrl+v"]
        # The dialog has the text once it has read the clipboard; its confirming button's
        # mnemonic comes after that (Return in the location field can be taken by its completion).
        # A dialog that is shown but does not have the keyboard yet loses the keys: they are
        # pressed again (selecting and pasting twice gives the same text) until it reads.
        deadline = time.monotonic() + timeout
        while True:
            subprocess.run(keys, check=True)
            left = deadline - time.monotonic()
            try:
                answer = read_line(owner.stdout, "the dialog to read the clipboard", max(0.1, min(5.0, left)))
                break
            except AssertionError:
                if time.monotonic() >= deadline:
                    raise
        if answer != "served":
            raise AssertionError("the dialog did not read the clipboard")
        # The dialog may still be looking the location up and ignore the key: it is pressed
        # again until the dialog has gone (in the main window the key does nothing).
        key = "alt+s" if title.startswith("Save") else "alt+o"
        wait_for(lambda: not visible_windows(title) or _press(key), "the dialog %s to close" % title, timeout)
    finally:
        owner.stdin.close()
        owner.wait()
        owner.stdout.close()


def read_line(pipe, what, timeout=PATIENCE):
    """The next line of an unbuffered pipe, waited for at most `timeout` seconds. What the pipe
    already holds is read even once the time is up, so a line written whole is never cut."""
    line = b""
    deadline = time.monotonic() + timeout
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if not select.select([pipe], [], [], max(left, 0))[0]:
            raise AssertionError("timed out waiting for %s" % what)
        chunk = os.read(pipe.fileno(), 1)
        if not chunk:
            raise AssertionError("%s ended before it answered" % what)
        line += chunk
    return line.decode().strip()


def _press(key):
    subprocess.run(["xdotool", "key", key], check=True)
    return False
