"""WebKitWebDriver drives the shell test window started with --automation."""
import sys
import tempfile
import unittest

from webdriver import Session, isolated_env

APP = sys.argv.pop(1) if len(sys.argv) > 1 else None


class AutomationTest(unittest.TestCase):
    def test_driver_gets_the_main_view_and_the_bridge(self):
        with tempfile.TemporaryDirectory() as home:
            with Session(APP, ["--scenario", "automation"], env=isolated_env(home)) as session:
                self.assertEqual(session.get("title"), "shell test")
                self.assertTrue(session.get("url").startswith("glyphtide://localhost/"))
                self.assertEqual(session.invoke("echo", {"x": 1}), ["ok", {"x": 1}])
                self.assertEqual(session.invoke("plugin:window|show")[0], "error")
                self.assertEqual(session.run("return window.__GLYPHTIDE_IPC__.os.type"), "linux")


if __name__ == "__main__":
    unittest.main()
