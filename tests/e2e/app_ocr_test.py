"""Recognition through the page in the real window, its history row, and a restart."""
import os
import sys
import tempfile
import unittest

from app_support import AppSession, app_env, database_file, render_text_image, sqlite, wait_for

APP = sys.argv.pop(1) if len(sys.argv) > 1 else None


def stored_engine(db):
    # The file is there before the program has made its tables in it.
    if not os.path.exists(db) or not sqlite(db, "SELECT 1 AS made FROM sqlite_master WHERE name = 'settings'"):
        return None
    rows = sqlite(db, "SELECT value FROM settings WHERE key = 'ocrEngine'")
    return rows[0]["value"] if rows else None


class RecognitionTest(unittest.TestCase):
    def test_tesseract_run_shows_the_text_and_records_it(self):
        with tempfile.TemporaryDirectory() as home:
            image = os.path.join(home, "hello.png")
            render_text_image(image, "Hello world 123")
            db = database_file(home)
            with AppSession(APP, app_env(home)) as session:
                session.started()
                session.choose_engine("tesseract")
                self.assertIn("Standard OCR", session.shown_engine(showing="Standard OCR"))
                session.drop_file(image)
                self.assertEqual(session.run("return document.querySelector('.image-preview img').alt"), "hello.png")
                self.assertTrue(session.run("return document.querySelector('.image-preview img').src")
                                .startswith("data:image/png;base64,"))

                status, text = session.extract()
                self.assertEqual((status, text.strip()), ("ok", "Hello world 123"))
                self.assertTrue(session.run("return document.querySelector('.copy-button') !== null"))

                rows = wait_for(lambda: sqlite(db, "SELECT image_path, engine_used, ocr_result, created_at, "
                                                   "image_base64_thumbnail LIKE 'data:image/png;base64,%' AS thumb "
                                                   "FROM ocr_records"), "the history row")
                self.assertEqual(len(rows), 1)
                row = rows[0]
                self.assertEqual((row["image_path"], row["engine_used"], row["ocr_result"].strip(), row["thumb"]),
                                 (image, "tesseract", "Hello world 123", 1))
                self.assertIsInstance(row["created_at"], int)

    def test_selected_engine_survives_a_restart(self):
        with tempfile.TemporaryDirectory() as home:
            db = database_file(home)
            with AppSession(APP, app_env(home)) as session:
                session.started()
                wait_for(lambda: stored_engine(db) == "paddleocr", "the default engine to be stored")
                session.choose_engine("tesseract")
                wait_for(lambda: stored_engine(db) == "tesseract", "the chosen engine to be stored")
            with AppSession(APP, app_env(home)) as session:
                session.started()
                session.open_engine_list()
                session.wait_engines(["tesseract", "zeln", "paddleocr"])
                self.assertIn("Standard OCR", session.shown_engine(showing="Standard OCR"))
                self.assertEqual(stored_engine(db), "tesseract")


if __name__ == "__main__":
    unittest.main()
