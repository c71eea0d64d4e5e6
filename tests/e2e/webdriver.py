"""A small WebDriver client for driving a glyphtide window through WebKitWebDriver.

The program under test is started by the driver with "--automation", which lets the
automation session take over the program's main view.
"""
import json
import os
import signal
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from processes import alive, process_tree  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriverError(RuntimeError):
    pass


# The machine running the suites may be loaded: waits are bounded generously.
PATIENCE = 180


def wait_until(check, what, timeout=PATIENCE, interval=0.1):
    """Polls `check` until it answers something truthy and returns that answer."""
    deadline = time.monotonic() + timeout
    while True:
        answer = check()
        if answer:
            return answer
        if time.monotonic() > deadline:
            raise WebDriverError("timed out waiting for %s" % what)
        time.sleep(interval)


def end_processes(pids, patience=PATIENCE):
    """Waits for `pids` to end by themselves; what is still there then gets SIGTERM, and SIGKILL
    after a while."""
    for sig in (None, signal.SIGTERM, signal.SIGKILL):
        left = [pid for pid in pids if alive(pid)]
        if not left:
            return
        for pid in left if sig else ():
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        try:
            wait_until(lambda: not any(alive(pid) for pid in left), "processes %s to end" % left,
                       patience if sig is None else 15, 0.05)
        except WebDriverError:
            pass


class Session:
    def __init__(self, binary, args=(), env=None, driver="WebKitWebDriver"):
        self.port = free_port()
        self.driver = subprocess.Popen([driver, "--port=%d" % self.port], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = "http://127.0.0.1:%d" % self.port
        try:
            wait_until(self._driver_ready, "WebKitWebDriver to answer")
            caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
                "binary": binary, "args": ["--automation", *args]}}}}
            self.id = self._call("POST", "/session", caps)["sessionId"]
        except BaseException:
            # A session that could not be made leaves no driver behind.
            self._end_driver(process_tree(self.driver.pid))
            raise

    def _driver_ready(self):
        if self.driver.poll() is not None:
            raise WebDriverError("WebKitWebDriver ended with status %d" % self.driver.returncode)
        try:
            with urllib.request.urlopen(self.base + "/status", timeout=5):
                return True
        except (urllib.error.URLError, ConnectionError):
            return False

    def _call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=PATIENCE) as response:
                return json.loads(response.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise WebDriverError(e.read().decode(errors="replace")) from None

    def get(self, what):
        return self._call("GET", "/session/%s/%s" % (self.id, what))

    def run_async(self, script, *args):
        """Runs `script` in the page; it finishes by calling arguments[arguments.length - 1]."""
        return self._call("POST", "/session/%s/execute/async" % self.id, {"script": script, "args": list(args)})

    def run(self, script, *args):
        return self._call("POST", "/session/%s/execute/sync" % self.id, {"script": script, "args": list(args)})

    def invoke(self, command, args=None):
        """Calls a command through the page's bridge; answers ["ok", value] or ["error", text]."""
        return self.run_async(
            "const done = arguments[arguments.length - 1];"
            "window.__GLYPHTIDE_IPC__.invoke(arguments[0], arguments[1])"
            ".then(v => done(['ok', v]), e => done(['error', String(e)]));",
            command, args or {})

    def close(self):
        # The program is the driver's child and starts the web engine's processes, which write
        # into the program's folders until they end: a caller that removes those folders or
        # starts the program again must find them gone.
        tree = process_tree(self.driver.pid)
        try:
            self._call("DELETE", "/session/%s" % self.id)
        except (WebDriverError, OSError):
            pass  # the window may already be gone
        finally:
            self._end_driver(tree)

    def _end_driver(self, tree):
        self.driver.terminate()
        try:
            self.driver.wait(timeout=PATIENCE)
        except subprocess.TimeoutExpired:
            self.driver.kill()
            self.driver.wait()
        end_processes(tree[1:])

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def isolated_env(home):
    """The caller's environment with the program's folders moved under `home`."""
    env = dict(os.environ)
    for var in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"):
        env[var] = os.path.join(home, var)
    return env
