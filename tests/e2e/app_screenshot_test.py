"""Screenshots of the extractor at 800 x 600 for review, with the desktop in light and in dark
colour scheme (the page itself has one dark theme). They are saved, not compared."""
import os
import struct
import sys
import tempfile
import unittest

from app_support import AppSession, app_env, render_text_image

APP = sys.argv.pop(1) if len(sys.argv) > 1 else None
OUT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(tempfile.gettempdir(), "e2e-screenshots")

SCHEMES = {"light": "Adwaita", "dark": "Adwaita:dark"}


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


class ScreenshotTest(unittest.TestCase):
    def test_extractor_screenshots(self):
        os.makedirs(OUT, exist_ok=True)
        for scheme, theme in SCHEMES.items():
            with self.subTest(scheme), tempfile.TemporaryDirectory() as home:
                image = os.path.join(home, "sample.png")
                render_text_image(image, "Hello world 123")
                with AppSession(APP, app_env(home, GTK_THEME=theme)) as session:
                    session.started()
                    self.assertEqual(session.run("return matchMedia('(prefers-color-scheme: dark)').matches"),
                                     scheme == "dark")
                    self.assertEqual(session.run("return [innerWidth, innerHeight]"), [800, 600])
                    session.choose_engine("tesseract")
                    empty = os.path.join(OUT, "extractor-%s.png" % scheme)
                    session.screenshot(empty)
                    session.drop_file(image)
                    self.assertEqual(session.extract()[0], "ok")
                    done = os.path.join(OUT, "extractor-result-%s.png" % scheme)
                    session.screenshot(done)
                for path in (empty, done):
                    self.assertEqual(png_size(path), (800, 600))


if __name__ == "__main__":
    unittest.main()
