"""Cloud OCR in the real window: the API key saved into a throw-away gnome-keyring from the
Settings tab, the provider list and a recognition fetched from a fake cloud service over HTTPS,
and the history row of that run."""
import base64
import http.server
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import unittest

from app_support import AppSession, app_env, database_file, render_text_image, sqlite, wait_for

APP = sys.argv.pop(1) if len(sys.argv) > 1 else None
KEY = "e2e-cloud-key-51"
PROVIDERS = [{"id": "mistral-ocr-fake", "name": "Fake Mistral", "isAsync": True},
             {"id": "other", "name": "Other Provider"}]
TEXT = "Text from the cloud"


def in_keyring_session():
    """Runs this script again inside a private D-Bus session with an unlocked gnome-keyring and a
    temporary HOME, so that the key never reaches the user's own secret store."""
    if os.environ.get("GLYPHTIDE_E2E_KEYRING") == "1":
        return
    work = tempfile.mkdtemp(prefix="glyphtide-keyring-")
    try:
        run = os.path.join(work, "run")
        os.makedirs(run, mode=0o700)
        env = dict(os.environ, HOME=work, XDG_RUNTIME_DIR=run, XDG_DATA_HOME=os.path.join(work, "data"),
                   GLYPHTIDE_E2E_KEYRING="1")
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("GLYPHTIDE_SAAS_API_KEY", None)
        script = ('printf throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null; '
                  'exec "$0" "$@"')
        argv = [sys.executable, os.path.abspath(__file__)] + ([APP] if APP else []) + sys.argv[1:]
        done = subprocess.run(["dbus-run-session", "--", "/bin/sh", "-c", script] + argv, env=env)
        sys.exit(done.returncode)
    finally:
        shutil.rmtree(work, ignore_errors=True)


class FakeCloud:
    """HTTPS on 127.0.0.1 with a certificate made now; records each request."""

    def __init__(self, folder):
        self.cert = os.path.join(folder, "cert.pem")
        key = os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-addext", "basicConstraints=critical,CA:TRUE", "-keyout", key, "-out", self.cert],
                       check=True, capture_output=True)
        self.requests = []
        cloud = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def answer(self, body):
                data = json.dumps(body).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def do_GET(self):
                cloud.requests.append((self.command, self.path, self.headers.get("X-API-Key"), b""))
                if self.path == "/rest/providers":
                    return self.answer(PROVIDERS)
                if self.path.startswith("/rest/jobs/status"):
                    return self.answer({"id": "job-9", "status": "done"})
                self.answer({"pages": [{"markdown": TEXT + " ![img-1.png](img-1.png)"}]})

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                cloud.requests.append((self.command, self.path, self.headers.get("X-API-Key"), body))
                self.answer({"id": "job-9", "status": "pending"})

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.base = "https://127.0.0.1:%d" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def stored_key():
    done = subprocess.run(["secret-tool", "lookup", "service", "glyphtide", "username", "saas_api_key"],
                          capture_output=True, text=True)
    return done.stdout


class CloudTest(unittest.TestCase):
    def test_key_providers_and_recognition_through_the_cloud(self):
        with tempfile.TemporaryDirectory() as home:
            cloud = FakeCloud(home)
            try:
                db = database_file(home)
                os.makedirs(os.path.dirname(db))
                sqlite_setup = ("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT);"
                                "INSERT INTO settings VALUES ('saasBaseUrl', '%s');" % cloud.base)
                subprocess.run(["sqlite3", db, sqlite_setup], check=True)
                image = os.path.join(home, "cloud.png")
                render_text_image(image, "Cloud")
                with AppSession(APP, app_env(home, SSL_CERT_FILE=cloud.cert)) as session:
                    session.started()
                    self.run_in_window(session, cloud, db, image)
            finally:
                cloud.close()

    def run_in_window(self, session, cloud, db, image):
        wait_for(lambda: "Settings" in (session.run(
            "return [...document.querySelectorAll('nav label')].map(l => l.textContent.trim());") or []),
            "the Settings tab")
        session.open_tab("Settings")
        session.wait_element("input[aria-label='Enable Cloud']", "the cloud switch")

        session.run("document.querySelector(\"input[aria-label='Enable Cloud']\").nextElementSibling.click();")
        key_field = wait_for(lambda: session.find("input[placeholder='Paste your API key']:not([disabled])"),
                             "the enabled key field")
        session.type_into(key_field, "  %s  " % KEY)
        session.click_button("Save")
        wait_for(lambda: session.run("return document.body.innerText.includes('API key saved')"), "the saved toast")
        self.assertEqual(stored_key(), KEY)

        session.click_button("Refresh Providers")
        wait_for(lambda: session.run("return document.body.innerText.includes('Fetched providers')"), "the fetched toast")
        self.assertIn(("GET", "/rest/providers", KEY, b""), cloud.requests)
        wait_for(lambda: session.run("return document.body.innerText.includes('Fake Mistral (1 credit/request)')"),
                 "the fetched provider as the default")

        session.open_tab("Extractor")
        session.choose_engine("saas")
        self.assertIn("Cloud OCR", session.shown_engine(showing="Cloud OCR"))
        session.drop_file(image)
        status, text = session.extract()
        self.assertEqual((status, text.strip()), ("ok", TEXT))

        posts = [r for r in cloud.requests if r[0] == "POST"]
        self.assertEqual(len(posts), 1)
        job = json.loads(posts[0][3])
        self.assertEqual(list(job), ["providerId", "documentBase64", "mime", "documentType"])
        self.assertEqual((job["providerId"], job["mime"], job["documentType"]), ("mistral-ocr-fake", "image/png", "image"))
        with open(image, "rb") as f:
            self.assertEqual(base64.b64decode(job["documentBase64"]), f.read())
        self.assertTrue(all(r[2] == KEY for r in cloud.requests))

        rows = wait_for(lambda: sqlite(db, "SELECT engine_used, ocr_result FROM ocr_records"), "the history row")
        self.assertEqual([(r["engine_used"], r["ocr_result"].strip()) for r in rows], [("saas", TEXT)])


if __name__ == "__main__":
    in_keyring_session()
    unittest.main()
