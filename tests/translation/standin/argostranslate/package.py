import json
import os
import shutil
import urllib.request


def _data():
    return os.environ["ARGOS_STANDIN_DATA"]


def _log(line):
    with open(os.path.join(_data(), "events.log"), "a", encoding="utf-8") as f:
        f.write(line + "\n")


class Package:
    def __init__(self, from_code, to_code):
        self.from_code = from_code
        self.to_code = to_code


class AvailablePackage(Package):
    def __init__(self, from_code, to_code, links):
        super().__init__(from_code, to_code)
        self.links = links

    def download(self):
        target = os.path.join(_data(), "downloads")
        os.makedirs(target, exist_ok=True)
        path = os.path.join(target, f"{self.from_code}_{self.to_code}.argosmodel")
        source = self.links[0] if self.links else os.environ["ARGOS_STANDIN_DOWNLOAD"]
        with urllib.request.urlopen(source) as response, open(path, "wb") as out:
            shutil.copyfileobj(response, out)
        _log(f"download() {self.from_code}->{self.to_code}")
        return path


def update_package_index():
    shutil.copyfile(os.path.join(_data(), "source-index.json"), os.path.join(_data(), "index.json"))
    _log("index refreshed")


def get_available_packages():
    try:
        with open(os.path.join(_data(), "index.json"), encoding="utf-8") as f:
            entries = json.load(f)
    except FileNotFoundError:
        return []
    return [AvailablePackage(e["from_code"], e["to_code"], e.get("links", [])) for e in entries]


def get_installed_packages():
    folder = os.path.join(_data(), "installed")
    if not os.path.isdir(folder):
        return []
    return [Package(*name.split("_", 1)) for name in sorted(os.listdir(folder))]


def install_from_path(path):
    # A package file is JSON padding-extended: {"from_code": ..., "to_code": ...} then blanks.
    with open(path, encoding="utf-8") as f:
        meta = json.loads(f.read())
    folder = os.path.join(_data(), "installed")
    os.makedirs(folder, exist_ok=True)
    open(os.path.join(folder, f"{meta['from_code']}_{meta['to_code']}"), "w").close()
    _log(f"installed {meta['from_code']}->{meta['to_code']} from {os.path.basename(path)}")
