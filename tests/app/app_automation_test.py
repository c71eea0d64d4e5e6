"""The real program under WebKitWebDriver: commands through the page's bridge, and the two
database migrations on a first start, checked in the database file with the sqlite3 CLI."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from webdriver import Session, isolated_env  # noqa: E402

APP = sys.argv.pop(1) if len(sys.argv) > 1 else None


def sqlite(db, query):
    return subprocess.run(["sqlite3", "-cmd", ".timeout 20000", db, query], check=True, capture_output=True, text=True).stdout.strip()


class AppAutomationTest(unittest.TestCase):
    def test_commands_and_first_start_migrations(self):
        with tempfile.TemporaryDirectory() as home:
            env = isolated_env(home)
            with Session(APP, env=env) as session:
                self.assertEqual(session.invoke("health_check"), ["ok", "OK"])
                self.assertEqual(session.invoke("Health_check"), ["error", "Command Health_check not found"])
                self.assertEqual(session.invoke("is_native_ocr_available"), ["ok", False])
                self.assertEqual(
                    session.invoke("set_saas_api_key", {}),
                    ["error", "invalid args `key` for command `set_saas_api_key`: "
                              "command set_saas_api_key missing required key key"])
                self.assertEqual(session.invoke("plugin:sql|load", {"db": "sqlite:glyphtide.db"}),
                                 ["ok", "sqlite:glyphtide.db"])
            found = [os.path.join(d, f) for d, _, files in os.walk(home) for f in files if f == "glyphtide.db"]
            self.assertEqual(len(found), 1, found)
            db = found[0]
            self.assertEqual(sqlite(db, "SELECT version || '|' || description FROM _glyphtide_migrations "
                                        "ORDER BY version"),
                             "1|create ocr_records table\n2|create settings table")
            names = sqlite(db, "SELECT name FROM sqlite_master ORDER BY name").split("\n")
            for name in ("idx_created_at", "ocr_records", "settings"):
                self.assertIn(name, names)


if __name__ == "__main__":
    unittest.main()
