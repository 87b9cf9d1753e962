"""Browsing in the real app: a real right click on a song opens Orvina's own
menu (the page cancels the web view's), the Albums and Artists views list the
imported songs, and the chosen view, like the playlist in view, comes back
after a restart."""
import os
import subprocess
import tempfile
import time
import unittest

from orvina_app import BINARY, Home, SCRIPT_TIMEOUT, ScriptResult, find_windows, run_script, write_tone

WAIT = """
const waitFor = async (condition, what, limit = 30000) => {
  const start = performance.now();
  while (!condition()) {
    if (performance.now() - start > limit) throw new Error("timed out waiting for " + what);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
};
const text = (id) => document.getElementById(id).textContent;
const { state } = await import("/js/model/state.js");
"""


class BrowseApp(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.sources = os.path.join(self.home.path, "sources")
        os.makedirs(self.sources)
        self.files = []
        for index in range(2):
            path = os.path.join(self.sources, f"0{index + 1} - Tone {index + 1}.wav")
            write_tone(path, 3 + index)
            self.files.append(path)

    def tearDown(self):
        self.home.remove()

    def test_right_click_opens_orvinas_menu_and_the_view_comes_back(self):
        # The script imports the files, lets the first row cover the window
        # and waits until a real right click has opened the menu; meanwhile
        # this test right-clicks the middle of the window once a second.
        body = WAIT + """
            await waitFor(() => window.orvina && state.libraryRead, "the library");
            document.getElementById("nav-library").click();
            document.getElementById("add-music").click();
            // The list redraws a moment after a change (at most every 100 ms), so the
            // rows are waited for, not only the songs.
            await waitFor(() => state.tracks.length === 2 && document.querySelectorAll("#tracks .track-row").length === 2,
                          "the import");
            const seen = [];
            window.addEventListener("contextmenu", (event) => seen.push({
              trusted: event.isTrusted, prevented: event.defaultPrevented,
              onRow: Boolean(event.target.closest && event.target.closest(".track-row")),
            }));
            const row = document.querySelector("#tracks .track-row");
            row.style.cssText = "position: fixed; inset: 0; z-index: 40";
            const menu = document.getElementById("context-menu");
            await waitFor(() => !menu.hidden && seen.some((event) => event.trusted), "a right click", 60000);
            const items = [...menu.querySelectorAll("[role=menuitem]")].map((item) => item.textContent);
            row.style.cssText = "";
            document.querySelector('#browse-tabs [data-tab="artists"]').click();
            return { event: seen.find((event) => event.trusted), items,
                     artists: [...document.querySelectorAll("#artists .artist-row strong")].map((node) => node.textContent) };
        """
        with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as file:
            file.write(body)
            script = file.name
        command = [BINARY, "--run-script", script]
        for path in self.files:
            command += ["--pick", path]
        try:
            app = subprocess.Popen(command, env=self.home.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True)
            windows = find_windows("Orvina")
            self.assertTrue(windows, "the window shows")
            deadline = time.monotonic() + SCRIPT_TIMEOUT
            while app.poll() is None and time.monotonic() < deadline:
                subprocess.run(["xdotool", "mousemove", "--window", windows[0], "400", "300", "click", "3"],
                               capture_output=True, timeout=10)
                time.sleep(1)
            stdout, stderr = app.communicate(timeout=30)
        finally:
            os.unlink(script)
        result = ScriptResult(subprocess.CompletedProcess(command, app.returncode, stdout, stderr)).value()
        self.assertEqual(result["event"], {"trusted": True, "prevented": True, "onRow": True})
        self.assertEqual(result["items"], ["Play", "Play next", "Add to queue", "Add to playlist", "Go to album",
                                           "Go to artist", "Show details", "Edit details…", "Re-read tags",
                                           "Remove from library"])
        self.assertNotIn("Reload", result["items"])

        # The Artists view was open when the app closed; it comes back.
        restored = run_script(self.home, WAIT + """
            await waitFor(() => state.libraryRead && /artist/.test(text("track-count")), "the artists");
            return { library: !document.getElementById("library-view").hidden, tab: state.browse.tab,
                     count: text("track-count") };""").value()
        self.assertEqual(restored, {"library": True, "tab": "artists", "count": f"{len(result['artists'])} "
                                    + ("artist" if len(result["artists"]) == 1 else "artists")})

    def test_the_open_playlist_comes_back_after_a_restart(self):
        # Both songs go into a new playlist through the song menu, which
        # opens it; the app then closes as its window would.
        made = run_script(self.home, WAIT + """
            await waitFor(() => window.orvina && state.libraryRead, "the library");
            document.getElementById("nav-library").click();
            document.getElementById("add-music").click();
            await waitFor(() => state.tracks.length === 2 && document.querySelectorAll("#tracks .track-row").length === 2,
                          "the import");
            const item = (label) => [...document.querySelectorAll("#context-menu [role=menuitem], #context-submenu [role=menuitem]")]
              .find((entry) => entry.textContent === label);
            document.querySelector("#tracks .track-row .pick")
              .dispatchEvent(new KeyboardEvent("keydown", { key: "a", ctrlKey: true, bubbles: true }));
            await waitFor(() => document.querySelectorAll("#tracks .track-row.is-selected").length === 2, "the selection");
            document.querySelector("#tracks .track-row button.more").click();
            await waitFor(() => item("Add to playlist"), "the song menu");
            item("Add to playlist").click();
            await waitFor(() => item("New playlist…"), "the playlists");
            item("New playlist…").click();
            await waitFor(() => document.getElementById("playlist-editor").open, "the playlist dialog");
            document.getElementById("playlist-name").value = "Harbour evenings";
            document.getElementById("playlist-submit").click();
            await waitFor(() => text("library-title") === "Harbour evenings", "the playlist in view");
            return { count: text("track-count"), list: state.activeList };""", picks=self.files).value()
        self.assertEqual(made["count"], "2 songs")

        restored = run_script(self.home, WAIT + """
            await waitFor(() => state.libraryRead && document.querySelectorAll("#tracks .track-row").length > 0,
                          "the rows");
            const selector = document.getElementById("playlists");
            return { library: !document.getElementById("library-view").hidden, list: state.activeList,
                     chosen: selector.selectedOptions[0].textContent, title: text("library-title"),
                     count: text("track-count"), renamable: !document.getElementById("rename-playlist").hidden };""").value()
        self.assertEqual(restored, {"library": True, "list": made["list"], "chosen": "Harbour evenings",
                                    "title": "Harbour evenings", "count": "2 songs", "renamable": True})


if __name__ == "__main__":
    unittest.main(verbosity=2)
