"""The real app's end, with work still in flight as the window goes: catalogue
queries that a stalled service never answers, an open dialog that nobody
will answer, a listen just counted. Every thread and callback stops before
what it uses goes, so the process ends at once with status 0, the dialog's
call answered as closed, and the listening statistics in details.sqlite
itself (its write-ahead log checkpointed into it)."""
import os
import sqlite3
import time
import unittest

from hostile_inputs import tagged_mp3
from orvina_app import Home, run_script
from test_catalogue_app import DiscoveryService

# From the script's end to the process's: the catalogue's own time limit is
# 9 s, so ending sooner shows that the stalled queries were cancelled rather
# than waited for.
EXIT_LIMIT = 6


class CleanExit(unittest.TestCase):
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

    def test_work_in_flight_ends_with_the_window(self):
        song = os.path.join(self.home.path, "Counted.mp3")
        with open(song, "wb") as file:
            file.write(tagged_mp3("Counted"))
        env = {"ORVINA_DISCOVERY_URL": self.service.base("/stall-answer/"),
               "SSL_CERT_FILE": os.path.join(self.service.folder, "ca.pem")}
        run_script(self.home, """
            await window.orvina.Desktop.Import();
            const [track] = await window.orvina.Desktop.Library();
            await window.orvina.Desktop.RecordListen(track.id, "played");
            return track.title;
        """, picks=[song], env=env).value()
        result = run_script(self.home, """
            const desktop = window.orvina.Desktop;
            const [track] = await desktop.Library();
            await desktop.RecordListen(track.id, "played");
            // Left running: two queries the service never answers, and a
            // dialog (no picks are given to this run) that nobody answers.
            desktop.SearchCatalogue("never answered").catch(() => {});
            desktop.RelatedCatalogue("abcdefghijk").catch(() => {});
            desktop.Import().catch(() => {});
            await new Promise((resolve) => setTimeout(resolve, 500));
            return { left: "running", at: Date.now() };
        """, env=env)
        ended = time.time()
        value = result.value()
        self.assertEqual(value["left"], "running")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertLess(ended - value["at"] / 1000, EXIT_LIMIT, result.stderr)
        database = os.path.join(self.home.library, "details.sqlite")
        log = database + "-wal"
        self.assertTrue(not os.path.exists(log) or os.path.getsize(log) == 0, "the log was not checkpointed")
        # The database file alone, as a copy without its log would be.
        alone = os.path.join(self.home.path, "alone.sqlite")
        with open(database, "rb") as source, open(alone, "wb") as copy:
            copy.write(source.read())
        with sqlite3.connect(alone) as connection:
            (plays,) = connection.execute("SELECT plays FROM songs").fetchone()
        self.assertEqual(plays, 2)


if __name__ == "__main__":
    unittest.main(verbosity=2)
