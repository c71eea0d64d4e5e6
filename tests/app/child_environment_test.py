"""The real program, started through its launcher under WebKitWebDriver: every program it starts
(Pandoc, the Python interpreter, Tesseract, the file manager) gets exactly the environment the
program itself was started with, and the running program is named "glyphtide"."""
import os
import stat
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from webdriver import PATIENCE, Session, isolated_env  # noqa: E402

APP = sys.argv.pop(1) if len(sys.argv) > 1 else None

# Each stand-in writes the environment it was given (read from /proc before its shell adds PWD)
# and the name of the process that started it, then answers like the tool would.
STANDIN = """#!/bin/sh
tr '\\0' '\\n' < /proc/$$/environ > "{out}/$(basename "$0").$$.env"
cat /proc/$PPID/comm > "{out}/$(basename "$0").$$.parent"
{answer}
"""


def write_script(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, stat.S_IRWXU)


def read_env(path):
    with open(path) as f:
        return dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)


class ChildEnvironmentTest(unittest.TestCase):
    def test_children_get_the_programs_own_environment(self):
        with tempfile.TemporaryDirectory() as work:
            out = os.path.join(work, "out")
            tools = os.path.join(work, "tools")
            os.makedirs(out)
            os.makedirs(tools)
            answers = {
                "pandoc": 'case "$1" in --version) echo "pandoc 3.1";; *) echo html;; esac',
                "python3": "echo 1.9",
                "tesseract": 'echo "tesseract 5.3.0"',
                "file-manager": "true",
            }
            for name, answer in answers.items():
                write_script(os.path.join(tools, name), STANDIN.format(out=out, answer=answer))
            write_script(os.path.join(tools, "argos-translate"), "#!/bin/sh\n")  # its Python: python3 beside it
            # What the program is started with, recorded by the command WebKitWebDriver starts.
            started = os.path.join(work, "started.env")
            wrapper = os.path.join(work, "glyphtide")
            write_script(wrapper, "#!/bin/sh\ntr '\\0' '\\n' < /proc/$$/environ > '%s'\nexec '%s' \"$@\"\n"
                         % (started, APP))
            env = isolated_env(os.path.join(work, "home"))
            env["GLYPHTIDE_PANDOC_PATH"] = os.path.join(tools, "pandoc")
            with Session(wrapper, env=env) as session:
                args = {"pandocPath": os.path.join(tools, "pandoc"),
                        "argosPath": os.path.join(tools, "argos-translate"),
                        "tesseractPath": os.path.join(tools, "tesseract")}
                result = session.invoke("get_cli_diagnostics", {"args": args})
                self.assertEqual(result[0], "ok", result)
                self.assertEqual(session.invoke("open_explorer", {"path": work,
                                                                  "customCommand": os.path.join(tools, "file-manager")}),
                                 ["ok", None])
                # The file manager is not awaited: wait for its record.
                deadline = time.monotonic() + PATIENCE
                while not any(f.startswith("file-manager.") and f.endswith(".parent") for f in os.listdir(out)):
                    self.assertLess(time.monotonic(), deadline, "the file manager stand-in never ran")
                    time.sleep(0.05)
            own = read_env(started)
            seen = set()
            for record in sorted(os.listdir(out)):
                if not record.endswith(".env"):
                    continue
                tool = record.split(".")[0]
                seen.add(tool)
                child = read_env(os.path.join(out, record))
                self.assertEqual(sorted(set(child) - set(own)), [], tool + " got variables the program was not given")
                for name in ("GLIBC_TUNABLES", "GOMP_SPINCOUNT"):
                    self.assertEqual(child.get(name), own.get(name), tool + ": " + name)
                with open(os.path.join(out, record[:-4] + ".parent")) as f:
                    self.assertEqual(f.read().strip(), "glyphtide", tool + " was started by another name")
            self.assertEqual(seen, set(answers))


if __name__ == "__main__":
    unittest.main()
