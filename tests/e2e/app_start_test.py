"""The application binary starts in a real window: embedded page, window, engines, database."""
import os
import sys
import tempfile
import unittest

from app_support import AppSession, app_env, database_file, sqlite, visible_windows, wait_for, window_size

APP = sys.argv.pop(1) if len(sys.argv) > 1 else None
ORIGIN = "glyphtide://localhost/"


def schema(db):
    return {row["name"]: row["sql"] for row in sqlite(db, "SELECT name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'")}


class FirstStartTest(unittest.TestCase):
    def test_first_start(self):
        with tempfile.TemporaryDirectory() as home:
            db = database_file(home)
            with AppSession(APP, app_env(home)) as session:
                with self.subTest("the page comes from the embedded assets"):
                    self.assertTrue(session.started().startswith(ORIGIN))
                    self.assertEqual(session.get("title"), "glyphtide")
                    loaded = session.run(
                        "return [...document.scripts].map(s => s.src).filter(Boolean)"
                        ".concat([...document.styleSheets].map(s => s.href).filter(Boolean))"
                        ".concat(performance.getEntriesByType('resource').map(e => e.name));")
                    self.assertTrue(any(u.endswith(".js") for u in loaded), loaded)
                    self.assertEqual([u for u in loaded if not u.startswith(ORIGIN)], [])
                    self.assertEqual(session.run("return document.getElementById('splash')"), None)
                    self.assertTrue(session.run("return document.body.classList.contains('platform-linux')"))

                with self.subTest("the window is shown at its size"):
                    windows = wait_for(visible_windows, "the window to be mapped")
                    self.assertEqual(len(windows), 1)
                    self.assertEqual(window_size(windows[0]), (800, 600))

                with self.subTest("the Linux engines are offered, the selected one first"):
                    self.assertIn("Advanced OCR", session.shown_engine(showing="Advanced OCR"))
                    session.open_engine_list()
                    # The labels of the same reading as the ids: the list may close or change after it.
                    options = session.wait_engines(["paddleocr", "zeln", "tesseract"])
                    self.assertEqual([label for _, label in options],
                                     ["Advanced OCR | paddleocr", "Simple OCR | zeln (English-only, early preview)",
                                      "Standard OCR | tesseract"])

                with self.subTest("a first start creates the page's tables in the local-data folder"):
                    wait_for(lambda: os.path.exists(db) and {"ocr_records", "settings"} <= set(schema(db)),
                             "the tables in " + db)
                    self.assertEqual(oct(os.stat(os.path.dirname(db)).st_mode & 0o777), "0o700")
                    tables = schema(db)
                    self.assertEqual(sorted(tables), ["ocr_records", "settings"])
                    self.assertNotIn("NOT NULL", tables["ocr_records"])
                    self.assertEqual(sqlite(db, "SELECT count(*) AS n FROM ocr_records"), [{"n": 0}])
                    wait_for(lambda: sqlite(db, "SELECT value FROM settings WHERE key = 'ocrEngine'"),
                             "the stored engine")
                    self.assertEqual(sqlite(db, "SELECT value FROM settings WHERE key = 'ocrEngine'"),
                                     [{"value": "paddleocr"}])

                with self.subTest("the registered migrations apply under their own connection string"):
                    self.assertEqual(session.invoke("plugin:sql|load", {"db": "sqlite:glyphtide.db"}),
                                     ["ok", "sqlite:glyphtide.db"])
                    applied = sqlite(db, "SELECT version, description FROM _glyphtide_migrations ORDER BY version")
                    self.assertEqual(applied, [{"version": 1, "description": "create ocr_records table"},
                                               {"version": 2, "description": "create settings table"}])
                    self.assertIn("idx_created_at", schema(db))
                    self.assertEqual(session.invoke("plugin:sql|load", {"db": "sqlite:/tmp/other.db"})[0], "error")


if __name__ == "__main__":
    unittest.main()
