"""A small WebDriver client for driving a glyphtide window through WebKitWebDriver.

The program under test is started by the driver with "--automation", which lets the
automation session take over the program's main view.
"""
import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriverError(RuntimeError):
    pass


class Session:
    def __init__(self, binary, args=(), env=None, driver="WebKitWebDriver"):
        self.port = free_port()
        self.driver = subprocess.Popen([driver, "--port=%d" % self.port], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = "http://127.0.0.1:%d" % self.port
        self._wait_for_driver()
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": binary, "args": ["--automation", *args]}}}}
        self.id = self._call("POST", "/session", caps)["sessionId"]

    def _wait_for_driver(self):
        for _ in range(100):
            try:
                with urllib.request.urlopen(self.base + "/status", timeout=1):
                    return
            except (urllib.error.URLError, ConnectionError):
                time.sleep(0.1)
        raise WebDriverError("WebKitWebDriver did not start")

    def _call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as response:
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
        try:
            self._call("DELETE", "/session/%s" % self.id)
        except WebDriverError:
            pass  # the window may already be gone
        finally:
            self.driver.terminate()
            self.driver.wait()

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
