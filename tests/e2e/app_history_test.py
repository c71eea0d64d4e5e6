"""The History tab in the real window: runs recorded by the extractor, reopened without a new
recognition, deleted one by one and cleared after the confirmation."""
import os
import sys
import tempfile
import time
import unittest

from app_support import AppSession, app_env, database_file, render_text_image, sqlite, wait_for

APP = sys.argv.pop(1) if len(sys.argv) > 1 else None


def rows(db):
    return sqlite(db, "SELECT id, image_path, ocr_result, engine_used, created_at FROM ocr_records ORDER BY id")


class HistoryTest(unittest.TestCase):
    def test_history_entries_open_delete_and_clear(self):
        with tempfile.TemporaryDirectory() as home:
            db = database_file(home)
            first = os.path.join(home, "first.png")
            second = os.path.join(home, "second.png")
            render_text_image(first, "Alpha 111")
            render_text_image(second, "Bravo 222")
            with AppSession(APP, app_env(home)) as session:
                session.started()
                session.choose_engine("tesseract")
                session.drop_file(first)
                self.assertEqual(session.extract()[0], "ok")
                recorded = wait_for(lambda: rows(db), "the first row")
                # The list is ordered by the second of each run: the second run starts in a later one.
                wait_for(lambda: int(time.time()) > recorded[0]["created_at"], "the next second")
                session.drop_file(second)
                self.assertEqual(session.extract()[0], "ok")
                wait_for(lambda: len(rows(db)) == 2, "the second row")

                session.open_tab("History")
                entries = lambda: session.run(
                    "return [...document.querySelectorAll('[data-tab=history] [role=button][tabindex]')]"
                    ".filter(e => e.tagName === 'DIV').map(e => e.innerText);")
                shown = wait_for(lambda: len(entries()) == 2 and entries(), "two entries")
                self.assertIn("Bravo 222", shown[0])
                self.assertIn("Alpha 111", shown[1])
                for text in shown:
                    self.assertIn("TESSERACT", text)

                with self.subTest("opening the older entry shows its text without a new run"):
                    session.run("[...document.querySelectorAll('[data-tab=history] div[role=button]')][1].click();")
                    text = wait_for(lambda: session.find(".result-text") and session.text(session.find(".result-text")),
                                    "the stored text in the extractor")
                    self.assertEqual(text.strip(), "Alpha 111")
                    self.assertEqual(session.run("return document.querySelector('.tab-content').dataset.tab"), "extractor")
                    self.assertEqual(len(rows(db)), 2)

                with self.subTest("deleting one entry removes its row only"):
                    session.open_tab("History")
                    wait_for(lambda: len(entries()) == 2, "two entries again")
                    newest = rows(db)[-1]["id"]
                    session.run("document.querySelector('[data-tab=history] button[aria-label=\"Delete from history\"]').click();")
                    wait_for(lambda: [r["id"] for r in rows(db)] == [newest - 1], "the newest row to go")
                    wait_for(lambda: len(entries()) == 1, "one entry")

                with self.subTest("clearing after the confirmation empties the table"):
                    session.click_button("Clear History", "document.querySelector('[data-tab=history]')")
                    session.wait_element("[role=dialog]", "the confirmation")
                    session.click_button("Clear History", "document.querySelector('[role=dialog]')")
                    wait_for(lambda: rows(db) == [], "the empty table")
                    wait_for(lambda: session.run("return document.body.innerText.includes('No conversions yet.')"),
                             "the empty state")


if __name__ == "__main__":
    unittest.main()
