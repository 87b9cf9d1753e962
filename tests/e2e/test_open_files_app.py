"""Files opened with Orvina and playlists in and out, in the real app:
`orvina FILE…` with no Orvina running imports the files and plays them in
order; with one running, a second launch hands its files over and ends; a
playlist file picked in "Add music" becomes a playlist of its songs with its
missing entries told; a playlist exported as XSPF and M3U8 names the
library's copies and imports back as the same songs; a music folder added in
Settings is imported and then followed; an edit of a song's details is still
there after a restart."""
import json
import os
import subprocess
import tempfile
import time
import unittest

from orvina_app import BINARY, Home, run_script, write_tone

LAUNCH_TIMEOUT = 90

HELPERS = """
const desktop = window.orvina.Desktop;
const until = async (test, ms) => {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const value = await test();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return null;
};
const nowPlaying = () => document.getElementById("track-title").textContent;
const playlists = () => JSON.parse(localStorage.getItem("orvina.desktop.preferences.v1") || "{}").lists || [];
"""


def launch(home, body, arguments=(), cwd=None):
    """Runs a page script in an Orvina started with `arguments` in `cwd`; gives the process."""
    script = tempfile.NamedTemporaryFile("w", suffix=".js", delete=False)
    script.write(HELPERS + body)
    script.close()
    process = subprocess.Popen([BINARY, "--run-script", script.name, *arguments], env=home.env(),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=cwd)
    process.script_path = script.name
    return process


def result_of(process):
    out, err = process.communicate(timeout=LAUNCH_TIMEOUT)
    os.unlink(process.script_path)
    lines = [line for line in out.splitlines() if line.strip()]
    if process.returncode != 0 or not lines:
        raise AssertionError(f"script failed ({process.returncode}): {err}\n{out}")
    return json.loads(lines[-1])


class OpenFiles(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.music = os.path.join(self.home.path, "music")
        os.makedirs(self.music)
        self.songs = []
        for n, name in enumerate(["Alpha", "Beta", "Gamma", "Delta"]):
            path = os.path.join(self.music, name + ".wav")
            write_tone(path, 1 + n * 0.25)
            self.songs.append(path)

    def tearDown(self):
        self.home.remove()

    def test_files_play_in_order_without_a_running_instance(self):
        # Relative paths and file:// addresses both name files.
        process = launch(self.home, """
await until(() => nowPlaying() === "Gamma", 30000);
const titles = (await desktop.Library()).map((track) => track.title);
return { playing: nowPlaying(), titles };
""", ["Gamma.wav", "file://" + self.songs[0], "https://example.org/x.mp3"], cwd=self.music)
        value = result_of(process)
        self.assertEqual(value["playing"], "Gamma")
        self.assertEqual(sorted(value["titles"]), ["Alpha", "Gamma"])

    def test_a_second_launch_hands_its_files_to_the_running_instance(self):
        first = launch(self.home, """
await until(() => document.readyState === "complete", 10000);
const opened = new Promise((resolve) => window.orvina.on("orvina:open", resolve));
window.__ready = true;
const payload = await Promise.race([opened, new Promise((resolve) => setTimeout(() => resolve(null), 60000))]);
await until(() => nowPlaying() === "Beta", 20000);
return { payload, playing: nowPlaying(), titles: (await desktop.Library()).map((track) => track.title) };
""")
        # The running one listens once its window is up; the second launch
        # waits for it and hands over.
        time.sleep(6)
        second = subprocess.run([BINARY, self.songs[1], self.songs[3]], env=self.home.env(), capture_output=True,
                                text=True, timeout=LAUNCH_TIMEOUT)
        self.assertEqual(second.returncode, 0, second.stderr)
        value = result_of(first)
        self.assertIsNotNone(value["payload"])
        self.assertEqual(len(value["payload"]["ids"]), 2)
        self.assertEqual(value["playing"], "Beta")
        self.assertEqual(sorted(value["titles"]), ["Beta", "Delta"])

    def test_playlists_in_and_out(self):
        playlist = os.path.join(self.music, "evening.m3u")
        with open(playlist, "w", encoding="utf-8") as file:
            file.write("#EXTM3U\n#PLAYLIST:Evening\nBeta.wav\nmissing.wav\n" + self.songs[0] + "\n")
        value = run_script(self.home, HELPERS + """
await desktop.Import();
await until(() => playlists().length === 1, 10000);
await until(() => /Playlist/.test(document.getElementById("status").textContent), 5000);
const library = await desktop.Library();
return { lists: playlists(), status: document.getElementById("status").textContent,
         library: library.map((track) => [track.id, track.title, track.ext]) };
""", picks=[playlist]).value()
        self.assertEqual(len(value["lists"]), 1)
        self.assertEqual(value["lists"][0]["name"], "Evening")
        by_id = {track[0]: track[1] for track in value["library"]}
        self.assertEqual([by_id[i] for i in value["lists"][0]["tracks"]], ["Beta", "Alpha"])
        self.assertIn("Playlist “Evening”: 2 songs, 1 not found", value["status"])

        for format_name in ("xspf", "m3u8"):
            out = os.path.join(self.home.path, "out." + format_name)
            exported = run_script(self.home, HELPERS + f"""
const list = playlists()[0];
return await desktop.ExportPlaylist(list.name, [...list.tracks, "audius:abc"], "{format_name}");
""", picks=[out]).value()
            self.assertEqual(exported, {"path": out, "songs": 2, "skipped": 1})
            with open(out, encoding="utf-8") as file:
                text = file.read()
            for track in value["library"]:
                stored = os.path.join(self.home.library, track[0] + track[2])
                self.assertIn(stored if format_name == "m3u8" else stored.replace(" ", "%20"), text)
            back = run_script(self.home, HELPERS + """
await desktop.Import();
await until(() => playlists().length > 1, 10000);
return { lists: playlists(), count: (await desktop.Library()).length };
""", picks=[out]).value()
            self.assertEqual(back["count"], 2)
            self.assertEqual(back["lists"][-1]["tracks"], value["lists"][0]["tracks"])

    def test_a_music_folder_follows_new_files(self):
        # Added through the folder chooser (answered by the pick), looked at
        # at once, then watched: a file copied in later arrives by itself.
        later = os.path.join(self.home.path, "later.wav")
        write_tone(later, 3.5)
        value = run_script(self.home, HELPERS + f"""
const added = await desktop.AddMusicFolder("");
await until(async () => (await desktop.Library()).length === 4, 20000);
const watched = await until(async () => (await desktop.MusicFolders()).folders[0].state === "watching", 10000);
return {{ added: added.folders.map((folder) => folder.path), watched }};
""", picks=[self.music]).value()
        self.assertEqual(value["added"], [self.music])
        self.assertTrue(value["watched"])
        # Now a file arrives while Orvina runs.
        process = launch(self.home, """
await until(async () => (await desktop.MusicFolders()).folders[0]?.state === "watching", 20000);
window.__go = true;
const found = await until(async () => (await desktop.Library()).some((track) => track.title === "later"), 30000);
return { found: Boolean(found), count: (await desktop.Library()).length };
""")
        time.sleep(8)
        os.rename(later, os.path.join(self.music, "later.wav"))
        value = result_of(process)
        self.assertEqual(value, {"found": True, "count": 5})

    def test_an_edit_outlasts_a_restart(self):
        value = run_script(self.home, HELPERS + """
await desktop.Import();
const [song] = await desktop.Library();
await desktop.EditSongs([song.id], { title: "Renamed", year: "1999" });
return song.id;
""", picks=[self.songs[2]]).value()
        again = run_script(self.home, HELPERS + """
const [song] = await desktop.Library();
const details = await desktop.SongDetails(0, 1);
return { title: song.title, year: details.items[0].year };
""").value()
        self.assertEqual(again, {"title": "Renamed", "year": 1999})
        with open(os.path.join(self.home.library, "library.json"), encoding="utf-8") as file:
            self.assertEqual(json.load(file)[0]["title"], "Renamed")
        self.assertTrue(os.path.exists(os.path.join(self.home.library, value + ".wav")))


if __name__ == "__main__":
    unittest.main()
