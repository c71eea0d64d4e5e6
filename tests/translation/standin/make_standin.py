#!/usr/bin/python3
"""Builds a stand-in Argos Translate installation for tests.

make_standin.py ROOT [--pairs de-en,en-fr] [--version 1.9.6|none] [--dunder-version X|none]
                     [--without-package] [--base-url URL]

ROOT/venv      a virtual environment of this Python, with the stand-in package in its
               site-packages and bin/argos-translate starting with the venv's shebang
ROOT/packages  one package file per pair, reached by file:// links (or under --base-url), large
               enough for several download progress steps
ROOT/data      the stand-in's state (set ARGOS_STANDIN_DATA to it): the index to publish
"""
import argparse
import json
import os
import pathlib
import shutil
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
PACKAGE_BYTES = 40000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--pairs", default="de-en,en-fr")
    parser.add_argument("--version", default="1.9.6")
    parser.add_argument("--dunder-version", default="none")
    parser.add_argument("--without-package", action="store_true")
    parser.add_argument("--base-url", default="")
    args = parser.parse_args()

    root = pathlib.Path(args.root).resolve()
    venv = root / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", str(venv)], check=True)
    lib = venv / "lib" / f"python{sys.version_info[0]}.{sys.version_info[1]}" / "site-packages"

    if not args.without_package:
        shutil.copytree(HERE / "argostranslate", lib / "argostranslate")
        if args.dunder_version != "none":
            with open(lib / "argostranslate" / "__init__.py", "a", encoding="utf-8") as f:
                f.write(f"__version__ = {args.dunder_version!r}\n")
        if args.version != "none":
            info = lib / f"argostranslate-{args.version}.dist-info"
            info.mkdir()
            (info / "METADATA").write_text(
                f"Metadata-Version: 2.1\nName: argostranslate\nVersion: {args.version}\n", encoding="utf-8")

    command = venv / "bin" / "argos-translate"
    command.write_text(f"#!{venv / 'bin' / 'python3'}\nimport sys\nsys.exit('stand-in')\n", encoding="utf-8")
    command.chmod(0o755)

    (root / "packages").mkdir()
    (root / "data").mkdir()
    index = []
    for pair in filter(None, args.pairs.split(",")):
        from_code, to_code = pair.split("-")
        path = root / "packages" / f"{from_code}_{to_code}.argosmodel"
        meta = json.dumps({"from_code": from_code, "to_code": to_code})
        path.write_text(meta + " " * (PACKAGE_BYTES - len(meta)), encoding="utf-8")
        link = "%s/%s" % (args.base_url, path.name) if args.base_url else path.as_uri()
        index.append({"from_code": from_code, "to_code": to_code, "links": [link]})
    (root / "data" / "source-index.json").write_text(json.dumps(index), encoding="utf-8")


if __name__ == "__main__":
    main()
