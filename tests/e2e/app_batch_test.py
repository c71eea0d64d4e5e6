"""The Batch Extractor in the real window: files added through the desktop file dialog, one
text file per input or one merged file, checked on disk."""
import os
import sys
import tempfile
import unittest

from app_support import AppSession, answer_file_dialog, app_env, render_text_image, wait_for

APP = sys.argv.pop(1) if len(sys.argv) > 1 else None
# Where the finished list is photographed for review, when given.
SCREENSHOTS = sys.argv.pop(1) if len(sys.argv) > 1 else None


class BatchTest(unittest.TestCase):
    def statuses(self, session):
        return session.run("return [...document.querySelectorAll('[data-tab=batch] li')].map(li => li.dataset.status);")

    def run_batch(self, session, count):
        session.click_button("Start Batch")
        wait_for(lambda: session.run("return [...document.querySelectorAll('[data-tab=batch] button')]"
                                     ".some(b => b.textContent.includes('Start Batch') && !b.disabled);")
                 and all(s in ("success", "error") for s in self.statuses(session))
                 and len(self.statuses(session)) == count, "the batch run to end")
        return self.statuses(session)

    def test_batch_writes_per_file_and_merged_results(self):
        with tempfile.TemporaryDirectory() as home:
            inputs = os.path.join(home, "in")
            out = os.path.join(home, "out")
            os.makedirs(inputs)
            os.makedirs(out)
            alpha = os.path.join(inputs, "alpha.png")
            bravo = os.path.join(inputs, "bravo.png")
            broken = os.path.join(inputs, "broken.png")
            render_text_image(alpha, "Alpha 111")
            render_text_image(bravo, "Bravo 222")
            with open(broken, "w") as f:
                f.write("this is not an image\n")
            with AppSession(APP, app_env(home)) as session:
                session.started()
                session.open_tab("Batch Extractor")
                for path in (alpha, bravo, broken):
                    session.click_button("Add Files")
                    answer_file_dialog("Open File", path)
                    wait_for(lambda: session.run("return document.querySelector('[data-tab=batch]').innerText"
                                                 ".includes(arguments[0]);", os.path.basename(path)),
                             "the item " + os.path.basename(path))
                field = session.wait_element("[data-tab=batch] input[placeholder='Select output directory...']")
                session.clear(field)
                session.type_into(field, out)
                session.choose_engine("tesseract")

                with self.subTest("merge off: one text file per recognised input"):
                    self.assertEqual(self.run_batch(session, 3), ["success", "success", "error"])
                    self.assertEqual(sorted(os.listdir(out)), ["alpha.txt", "bravo.txt"])
                    with open(os.path.join(out, "alpha.txt")) as f:
                        self.assertEqual(f.read().strip(), "Alpha 111")
                    with open(os.path.join(out, "bravo.txt")) as f:
                        self.assertEqual(f.read().strip(), "Bravo 222")
                    self.assertTrue(session.run("return !!document.querySelector("
                                                "'[data-tab=batch] li[data-status=error] [data-status=error] svg');"))
                    if SCREENSHOTS:
                        os.makedirs(SCREENSHOTS, exist_ok=True)
                        session.screenshot(os.path.join(SCREENSHOTS, "batch-finished.png"))

                with self.subTest("merge on: one file with a block per recognised input"):
                    for name in os.listdir(out):
                        os.remove(os.path.join(out, name))
                    session.run("[...document.querySelectorAll('[data-tab=batch] label')]"
                                ".find(l => l.textContent === 'Merge all into single file').click();")
                    session.wait_element("[data-tab=batch] input[placeholder='batch_result.txt']", "the merged name")
                    self.assertEqual(self.run_batch(session, 3), ["success", "success", "error"])
                    self.assertEqual(os.listdir(out), ["batch_result.txt"])
                    with open(os.path.join(out, "batch_result.txt")) as f:
                        merged = f.read()
                    self.assertEqual(merged.count("--- File: "), 2)
                    self.assertIn("--- File: alpha.png ---\nAlpha 111", merged)
                    self.assertIn("--- File: bravo.png ---\nBravo 222", merged)
                    self.assertLess(merged.index("alpha.png"), merged.index("bravo.png"))


if __name__ == "__main__":
    unittest.main()
