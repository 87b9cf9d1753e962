"""The web engine's process that runs the page, stopped under the real app:
killed while a song plays, the page comes back with its song and says so
once; stopped three times within a minute, the app says why (a native error
whose button restarts the page, or the reason on standard error in script
mode); never coming up at all (an extension that aborts it as it starts),
the start ends with the reason instead of waiting forever."""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from orvina_app import Home, end_processes, find_windows, start_app
from process_tree import process_table
from test_page_playback import AUDIO_ENV, WAIT, write_tone

STOP_LIMIT = 60
MIN_AGE = 1.5
RECOVERED = "Orvina’s page stopped unexpectedly and was reloaded."


def web_processes(app_pid):
    return sorted(pid for pid, (parent, _, name) in process_table().items()
                  if parent == app_pid and name.startswith("WebKitWebProces"))


def age(pid):
    """Seconds since the process started."""
    with open(f"/proc/{pid}/stat") as stat:
        started = int(stat.read().rsplit(")", 1)[1].split()[19]) / os.sysconf("SC_CLK_TCK")
    with open("/proc/uptime") as uptime:
        return float(uptime.read().split()[0]) - started


def stop_web_process(app_pid, previous=(), limit=STOP_LIMIT):
    """Kills the app's web process once one other than `previous` has run for
    a moment; gives its id. (One killed in its first milliseconds, before it
    has told the app its id, makes WebKit itself abort the app.)"""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        fresh = [pid for pid in web_processes(app_pid) if pid not in previous]
        try:
            if fresh and age(fresh[0]) >= MIN_AGE:
                os.kill(fresh[0], signal.SIGKILL)
                return fresh[0]
        except OSError:
            pass
        time.sleep(0.05)
    raise AssertionError("no new web process came up")


class WebProcessStops(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.processes = []

    def tearDown(self):
        end_processes(self.processes)
        self.home.remove()

    def launch(self, body=None, picks=(), binary=None):
        arguments = []
        if body is not None:
            path = os.path.join(self.home.path, "script.js")
            with open(path, "w") as file:
                file.write(WAIT + body)
            arguments = ["--run-script", path]
            for pick in picks:
                arguments += ["--pick", pick]
        env = dict(AUDIO_ENV)
        if binary:
            env["ORVINA_APP"] = binary
        process = start_app(self.home, env=env, arguments=arguments)
        self.processes.append(process)
        return process

    def test_a_page_killed_while_playing_comes_back_with_its_song(self):
        song = os.path.join(self.home.path, "Steady Tone.wav")
        write_tone(song, 30, 330)
        app = self.launch("""
            if (!localStorage.getItem("e2e.stopped")) {
              localStorage.setItem("e2e.stopped", "yes");
              await waitFor(() => state.tracks !== undefined && window.orvina, "the page");
              document.getElementById("nav-library").click();
              document.getElementById("add-music").click();
              await waitFor(() => document.querySelectorAll("#tracks .track-row").length === 1, "the import");
              document.querySelector("#tracks .track-row .pick").click();
              await waitFor(() => !audio.paused && audio.currentTime > 2.5, "playback");
              document.title = "ready to stop";
              await new Promise((resolve) => setTimeout(resolve, 60000));
              return "the page was not stopped";
            }
            // The notice goes after a few seconds, maybe before the restore is done.
            let notice = "";
            await waitFor(() => {
              notice = notice || text("status");
              return notice !== "" && state.selected && state.pendingSeek === 0 && audio.readyState >= 1;
            }, "the restore and its notice");
            return { status: notice, title: state.selected.title, time: audio.currentTime, address: location.href };""",
                          picks=[song])
        self.assertTrue(find_windows("ready to stop", timeout=STOP_LIMIT, pid=app.pid), "playback did not start")
        stop_web_process(app.pid)
        stdout, stderr = app.communicate(timeout=STOP_LIMIT)
        self.assertEqual(app.returncode, 0, stderr)
        result = json.loads(stdout.strip().splitlines()[-1])
        self.assertEqual(result["status"], RECOVERED)
        self.assertEqual(result["title"], "Steady Tone")
        # The mark is off the address once it has been told.
        self.assertEqual(result["address"], "orvina://app/index.html")
        # The playhead record held the last whole second written while playing.
        self.assertGreaterEqual(result["time"], 2)
        self.assertEqual(stderr.count("the page's process stopped"), 1, stderr)

    def test_three_stops_within_a_minute_end_a_script_run_with_the_reason(self):
        app = self.launch("await new Promise((resolve) => setTimeout(resolve, 120000)); return 'not stopped';")
        stopped = []
        for _ in range(3):
            stopped.append(stop_web_process(app.pid, stopped))
        stdout, stderr = app.communicate(timeout=STOP_LIMIT)
        self.assertEqual(app.returncode, 1)
        self.assertEqual(stdout, "")
        self.assertIn("orvina: the page's process stopped three times within a minute", stderr)

    def test_three_stops_show_an_error_whose_button_restarts_the_page(self):
        app = self.launch()
        windows = find_windows("Orvina", pid=app.pid)
        self.assertEqual(len(windows), 1)
        stopped = []
        for _ in range(3):
            stopped.append(stop_web_process(app.pid, stopped))
        dialogs = []
        deadline = time.monotonic() + STOP_LIMIT
        while len(dialogs) < 1 and time.monotonic() < deadline:
            dialogs = [w for w in find_windows("Orvina", timeout=1, pid=app.pid) if w not in windows]
        self.assertEqual(len(dialogs), 1, "no error window")
        subprocess.run(["xdotool", "windowfocus", "--sync", dialogs[0]], check=True, timeout=10)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"], check=True, timeout=10)
        # Restart: the error goes and a new process runs the page.
        deadline = time.monotonic() + STOP_LIMIT
        while time.monotonic() < deadline and not [p for p in web_processes(app.pid) if p not in stopped]:
            time.sleep(0.1)
        self.assertTrue([p for p in web_processes(app.pid) if p not in stopped])
        self.assertEqual(find_windows("Orvina", timeout=5, pid=app.pid), windows)
        self.assertIsNone(app.poll())

    @unittest.skipUnless(shutil.which("cc"), "no C compiler to build the failing extension")
    def test_a_web_process_that_never_comes_up_ends_the_start_with_the_reason(self):
        # The app beside a web extension that aborts the web process as it
        # loads: the sanitizer build once did the same and the app waited forever.
        folder = tempfile.mkdtemp(prefix="orvina-e2e-failing-")
        try:
            extensions = os.path.join(folder, "web-extensions")
            os.makedirs(extensions)
            source = os.path.join(folder, "abort.c")
            with open(source, "w") as file:
                file.write("#include <stdlib.h>\nvoid webkit_web_extension_initialize(void *e) { abort(); }\n")
            subprocess.run(["cc", "-shared", "-fPIC", source, "-o", os.path.join(extensions, "libabort.so")],
                           check=True, timeout=60)
            app_binary = os.path.join(folder, "orvina")
            shutil.copy(os.environ["ORVINA_APP"], app_binary)
            started = time.monotonic()
            app = self.launch("return 'ran';", binary=app_binary)
            stdout, stderr = app.communicate(timeout=STOP_LIMIT)
            self.assertEqual(app.returncode, 1)
            self.assertEqual(stdout, "")
            self.assertIn("orvina: the page did not load: the web engine's process stopped three times as it started",
                          stderr)
            self.assertLess(time.monotonic() - started, STOP_LIMIT)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
