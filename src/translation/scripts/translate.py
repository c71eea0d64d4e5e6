# Translates one text. The two language codes arrive as base64 of their UTF-8 bytes, the text as
# its UTF-8 bytes on standard input; the translation leaves as one base64 line on standard output. Missing language packages are downloaded and
# installed first (directly, or through English), with "DOWNLOAD_PROGRESS: {percent}" lines.
import argostranslate.package
import argostranslate.translate
import sys
import os
import base64
import urllib.request
import io
import tempfile
import warnings

sys.stdout = io.TextIOWrapper(sys.stdout.buffer, encoding="utf-8")
sys.stderr = io.TextIOWrapper(sys.stderr.buffer, encoding="utf-8")
warnings.filterwarnings("ignore")
os.environ["PYTHONWARNINGS"] = "ignore"


def report_progress(block_num, block_size, total_size):
    if total_size > 0:
        percent = block_num * block_size * 100.0 / total_size
        if percent > 100:
            percent = 100.0
        sys.stdout.write(f"DOWNLOAD_PROGRESS: {percent:.1f}\n")
        sys.stdout.flush()


def install_package_if_needed(f_code, t_code):
    for package in argostranslate.package.get_installed_packages():
        if package.from_code == f_code and package.to_code == t_code:
            return True
    wanted = None
    for package in argostranslate.package.get_available_packages():
        if package.from_code == f_code and package.to_code == t_code:
            wanted = package
            break
    if wanted is None:
        return False
    folder = tempfile.mkdtemp()
    file_path = None
    try:
        sys.stderr.write(f"Downloading {f_code}->{t_code}...\n")
        sys.stderr.flush()
        if wanted.links:
            url = wanted.links[0]
            file_path = os.path.join(folder, url.split("/")[-1])
            urllib.request.urlretrieve(url, file_path, report_progress)
        else:
            file_path = wanted.download()
        argostranslate.package.install_from_path(file_path)
        return True
    finally:
        try:
            if file_path is not None and os.path.exists(file_path):
                os.remove(file_path)
            os.rmdir(folder)
        except Exception:
            pass


try:
    from_code = base64.b64decode("@FROM_CODE@").decode("utf-8")
    to_code = base64.b64decode("@TO_CODE@").decode("utf-8")
    text = sys.stdin.buffer.read().decode("utf-8")
    argostranslate.package.update_package_index()
    if not install_package_if_needed(from_code, to_code):
        if from_code != "en" and to_code != "en":
            to_english = install_package_if_needed(from_code, "en")
            from_english = install_package_if_needed("en", to_code)
            if not (to_english and from_english):
                sys.stderr.write(f"Error: No package found for {from_code} -> {to_code} (and pivot failed)\n")
                sys.stderr.flush()
                sys.exit(1)
        else:
            sys.stderr.write(f"Error: No package found for {from_code} -> {to_code}\n")
            sys.stderr.flush()
            sys.exit(1)
    translated = argostranslate.translate.translate(text, from_code, to_code)
    sys.stdout.write(base64.b64encode(translated.encode("utf-8")).decode("ascii") + "\n")
    sys.stdout.flush()
except Exception as e:
    sys.stderr.write(f"Error: {e}\n")
    sys.stderr.flush()
    sys.exit(1)
