"""The real app's catalogue methods against a scripted HTTPS discovery service
on 127.0.0.1 (tests/tls/tls_server.py with a throw-away certificate authority)."""
import json
import os
import select
import shutil
import subprocess
import tempfile
import time
import unittest

from orvina_app import SOURCE_DIR, Home, run_script

SERVER_START_TIMEOUT = 30
RECORDS = {"items": [
    {"id": "abcdefghijk", "title": "First", "artist": "Someone", "album": "Album",
     "cover": "https://i.ytimg.com/vi/abcdefghijk/hqdefault.jpg", "mirrors": ["https://yt3.ggpht.com/m"]},
    {"id": "bcdefghijkl", "title": "Second", "artist": "Other", "cover": ""},
]}
FOR_PAGE = [
    {"id": "abcdefghijk", "title": "First", "artist": "Someone", "album": "Album",
     "cover": "https://i.ytimg.com/vi/abcdefghijk/hqdefault.jpg", "mirrors": ["https://yt3.ggpht.com/m"]},
    {"id": "bcdefghijkl", "title": "Second", "artist": "Other", "cover": "", "mirrors": None},
]


class DiscoveryService:
    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="orvina-tls-")
        script = os.path.join(SOURCE_DIR, "tests", "tls", "tls_server.py")
        self.process = subprocess.Popen(["/usr/bin/python3", script, "--dir", self.folder],
                                        stdout=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], SERVER_START_TIMEOUT)
        line = self.process.stdout.readline() if ready else ""
        if not line.startswith("ready "):
            self.stop()
            raise RuntimeError("the test HTTPS server did not start")
        self.port = int(line.split()[1])
        with open(os.path.join(self.folder, "bodies", "list"), "w") as body:
            json.dump(RECORDS, body)

    def base(self, path):
        return "https://127.0.0.1:%d%s" % (self.port, path)

    def paths(self):
        try:
            with open(os.path.join(self.folder, "requests.log")) as log:
                return [json.loads(line)["path"] for line in log if line.strip()]
        except FileNotFoundError:
            return []

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class CatalogueApp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = DiscoveryService()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def setUp(self):
        self.home = Home()

    def tearDown(self):
        self.home.remove()

    def run_page(self, base, body):
        env = {"ORVINA_DISCOVERY_URL": self.service.base(base),
               "SSL_CERT_FILE": os.path.join(self.service.folder, "ca.pem")}
        return run_script(self.home, body, env=env)

    def test_the_three_queries_resolve_with_the_service_records(self):
        body = """
        const desktop = window.orvina.Desktop;
        return {
          home: await desktop.HomeCatalogue(),
          search: await desktop.SearchCatalogue("  ab "),
          related: await desktop.RelatedCatalogue("abcdefghijk"),
          tooShort: await desktop.SearchCatalogue("a"),
          badId: await desktop.RelatedCatalogue("audius:abc"),
        };
        """
        value = self.run_page("/body/list/", body).value()
        self.assertEqual(value["home"], FOR_PAGE)
        self.assertEqual(value["search"], FOR_PAGE)
        self.assertEqual(value["related"], FOR_PAGE)
        self.assertEqual(value["tooShort"], [])
        self.assertEqual(value["badId"], [])
        paths = self.service.paths()
        self.assertIn("/body/list/songs?q=ab", paths)
        self.assertIn("/body/list/related?q=abcdefghijk", paths)
        self.assertNotIn("/body/list/songs?q=a", paths)

    def test_a_server_error_rejects_with_its_status(self):
        body = """
        try { await window.orvina.Desktop.HomeCatalogue(); return "resolved"; }
        catch (error) { return String(error && error.message || error); }
        """
        self.assertEqual(self.run_page("/status/500/", body).value(), "catalogue HTTP 500")


if __name__ == "__main__":
    unittest.main()
