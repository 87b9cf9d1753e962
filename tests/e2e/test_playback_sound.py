"""What the real app sends to a sound card, recorded: a private sound server
whose only sink is a null sink (harness/audio/), the app's player on it
instead of the suites' fake sound card.

Two halves of one continuous sweep, played one after the other, meet with
nothing added and nothing lost, and no click: the longest near-silence and
the largest jump at the junction are those inside the song (a player that
closes its stream between songs leaves tens of milliseconds of silence and a
full-scale step there). With normalisation by song, a song tagged -6 dB
plays 6 dB quieter than its untagged twin, and an untagged loud song is
measured in the background and played at the reference loudness. The
equalizer changes the song that plays at once. A skip while crossfading
fades one song out and the next in, each within 0.3 s."""
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

from orvina_app import SOURCE_DIR, Home, run_script

sys.path.insert(0, os.path.join(SOURCE_DIR, "harness", "audio"))
import sound_server  # noqa: E402
import tones  # noqa: E402

try:
    import junction  # noqa: E402  (numpy)
except ImportError:
    junction = None

# Plays the library's songs in order from the first and waits for the end.
PLAY_ALL = """
const until = async (check, what, limit = 40000) => {
  const start = performance.now();
  while (!check()) {
    if (performance.now() - start > limit) throw new Error("timed out waiting for " + what);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
};
const { state } = await import("/js/model/state.js");
const playback = await import("/js/model/playback.js");
const settings = await import("/js/model/playback-settings.js");
// The picks answer the import's dialog; the library tells the page of its new songs.
if (state.tracks.length < %(count)d) await window.orvina.Desktop.Import();
await until(() => state.tracks.length === %(count)d, "the library");
settings.setPlaybackSettings({ ...state.playbackSettings, normalisation: %(normalisation)s });
const player = playback.audio();
player.volume = 1;
state.autoplay = false;
const songs = [...state.tracks].sort((a, b) => a.title.localeCompare(b.title));
const heard = [];
player.addEventListener("trackchange", () => heard.push(state.selected.title));
playback.playSelection(songs[0], songs);
await until(() => player.ended, "the end", 60000);
return { heard, first: songs[0].title, kind: player.constructor.name };
"""

MEASURE_FIRST = """
const { state } = await import("/js/model/state.js");
const settings = await import("/js/model/playback-settings.js");
await window.orvina.Desktop.Import();
while (state.tracks.length === 0) await new Promise((resolve) => setTimeout(resolve, 50));
settings.setPlaybackSettings({ ...state.playbackSettings, normalisation: "track" });
await new Promise((resolve) => setTimeout(resolve, 4000));
return true;
"""

FORMAT_LIMITS = {
    # The largest difference from the source at the junction: exact formats
    # must be exact; lossy ones may differ as their own decoders do at a cut.
    "wav": 64, "flac": 64, "mp3": 6000, "opus": 3000,
}


@unittest.skipUnless(sound_server.available(), "no pulseaudio and parec here")
@unittest.skipIf(junction is None, "numpy is missing")
class PlaybackSound(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="orvina-sound-files-")
        cls.formats = [kind for kind in tones.FORMATS if not tones.encoders_missing([kind])]
        cls.reference, cls.pairs = tones.cut_pair(cls.folder, cls.formats)
        cls.server = sound_server.SoundServer()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.home = Home()

    def tearDown(self):
        self.home.remove()

    def play_recorded(self, picks, normalisation='"off"', count=None):
        recording = os.path.join(self.home.path, "recording.raw")
        recorder = self.server.record(recording)
        try:
            songs = len(picks) if count is None else count
            body = PLAY_ALL % {"count": songs, "normalisation": normalisation}
            value = run_script(self.home, body, picks=list(picks), env=self.server.env()).value()
        finally:
            self.server.finish(recorder)
        return value, recording

    def test_the_halves_of_one_sweep_meet_without_a_gap_or_a_click(self):
        self.assertIn("wav", self.formats)
        for kind in self.formats:
            with self.subTest(kind=kind):
                value, recording = self.play_recorded(self.pairs[kind])
                self.assertEqual(value["kind"], "HostAudio")
                self.assertEqual(value["heard"], ["Second half"], "the host went on into the second half")
                figures = junction.analyse(recording, self.reference, tones.CUT)
                self.assertNotIn("error", figures, figures)
                self.assertEqual(figures["added_samples"], 0, figures)
                self.assertLessEqual(figures["quiet_ms_junction"], figures["quiet_ms_inside"] + 0.1, figures)
                self.assertLessEqual(figures["error_junction"], FORMAT_LIMITS[kind], figures)
                # A torn stream steps by about full scale; the sweep itself by 1202 there.
                self.assertLess(figures["jump_junction"], 8000, figures)

    def test_a_song_tagged_six_decibels_down_plays_six_decibels_quieter_by_song(self):
        tone = os.path.join(self.home.path, "tone.wav")
        # At the reference loudness already (-18 LUFS), so that the untagged
        # twin plays as it is whether or not it has been measured yet.
        tones.steady_tone(tone, 4, 10 ** (-18 / 20))
        files = []
        for name, gain in (("A tagged", "-6.00 dB"), ("B untagged", None)):
            path = tones.encode(tone, "flac")
            target = os.path.join(self.home.path, name + ".flac")
            shutil.move(path, target)
            # The twins differ in their tags only, so each keeps an id of its own.
            tags = ["--remove-all-tags", "--set-tag=TITLE=" + name]
            if gain:
                tags.append("--set-tag=REPLAYGAIN_TRACK_GAIN=" + gain)
            subprocess.run(["metaflac", *tags, target], check=True)
            files.append(target)
        value, recording = self.play_recorded(files, normalisation='"track"')
        self.assertEqual(value["heard"], ["B untagged"])
        tagged, untagged = junction_levels(recording, 4)
        self.assertAlmostEqual(untagged - tagged, 6.0, delta=0.5)

    def test_an_untagged_loud_song_is_measured_and_brought_to_the_target(self):
        loud = os.path.join(self.home.path, "Loud song.wav")
        tones.steady_tone(loud, 5, 0.9)
        details = os.path.join(self.home.library, "details.sqlite")
        # A first run turns normalisation on and lets the background measure the song.
        run_script(self.home, MEASURE_FIRST, picks=[loud], env=self.server.env()).value()
        with sqlite3.connect(details) as database:
            rows = database.execute("SELECT source, lufs FROM loudness").fetchall()
        self.assertEqual(len(rows), 1, rows)
        self.assertEqual(rows[0][0], "measured")
        value, recording = self.play_recorded([], normalisation='"track"', count=1)
        self.assertEqual(value["first"], "Loud song")
        level = junction.level_db(recording)
        # A sine on both channels: its loudness in LUFS is its RMS in dBFS plus 3.
        self.assertAlmostEqual(level + 3.01, -18.0, delta=0.5)

    def test_the_equalizer_applies_at_once_to_the_song_that_plays(self):
        tone = os.path.join(self.home.path, "Low tone.wav")
        tones.steady_tone(tone, 6, 0.1, frequency=62)
        recording = os.path.join(self.home.path, "recording.raw")
        recorder = self.server.record(recording)
        try:
            run_script(self.home, EQUALIZER_MIDWAY, picks=[tone], env=self.server.env()).value()
        finally:
            self.server.finish(recorder)
        flat, boosted = segment_levels(recording, (0.5, 2.0), (3.5, 5.0))
        # The 62 Hz band raised by 6 dB raises a 62 Hz tone by as much.
        self.assertAlmostEqual(boosted - flat, 6.0, delta=1.0)

    def test_a_skip_while_crossfading_fades_the_song_out_quickly(self):
        first = os.path.join(self.home.path, "A low.wav")
        second = os.path.join(self.home.path, "B high.wav")
        tones.steady_tone(first, 10, 0.3, frequency=440)
        tones.steady_tone(second, 10, 0.3, frequency=1000)
        recording = os.path.join(self.home.path, "recording.raw")
        recorder = self.server.record(recording)
        try:
            run_script(self.home, SKIP_WHILE_CROSSFADING, picks=[first, second], env=self.server.env()).value()
        finally:
            self.server.finish(recorder)
        low = tone_levels(recording, 440)
        high = tone_levels(recording, 1000)
        steady = max(low)
        # The first song, from where it begins to fall to where it is gone
        # (40 dB down), and the second, from its first sound to its level.
        falls = next(i for i, level in enumerate(low) if i > 0 and max(low[:i]) == steady and level < steady - 1)
        gone = next(i for i in range(falls, len(low)) if low[i] < steady - 40)
        rises = next(i for i, level in enumerate(high) if level > max(high) - 40)
        risen = next(i for i in range(rises, len(high)) if high[i] > max(high) - 1)
        # Each a fade of at most 0.3 s: not a cut (a click), not a slow crossfade.
        for what, begins, ends in (("out", falls, gone), ("in", rises, risen)):
            seconds = (ends - begins) * WINDOW_STEP
            self.assertGreaterEqual(seconds, 0.1, f"faded {what} in {seconds:.3f} s")
            self.assertLessEqual(seconds, 0.3, f"faded {what} in {seconds:.3f} s")
        # How long the two overlap depends on how much sound the sound server
        # holds of the first song (on a null sink about a second).
        print(f"skip: the first song faded out in {(gone - falls) * WINDOW_STEP:.3f} s, the second in in "
              f"{(risen - rises) * WINDOW_STEP:.3f} s, {(falls - rises) * WINDOW_STEP:.3f} s after its first sound")


# Crossfading on, the first song skipped by Next midway.
SKIP_WHILE_CROSSFADING = """
const { state } = await import("/js/model/state.js");
const playback = await import("/js/model/playback.js");
const settings = await import("/js/model/playback-settings.js");
await window.orvina.Desktop.Import();
while (state.tracks.length < 2) await new Promise((resolve) => setTimeout(resolve, 50));
settings.setPlaybackSettings({ ...state.playbackSettings, crossfade: 6 });
const player = playback.audio();
player.volume = 1;
state.autoplay = false;
const songs = [...state.tracks].sort((a, b) => a.title.localeCompare(b.title));
playback.playSelection(songs[0], songs);
while (!(player.currentTime > 2.5)) await new Promise((resolve) => setTimeout(resolve, 20));
document.getElementById("next").click();
while (!(state.selected.id === songs[1].id && player.currentTime > 2)) await new Promise((resolve) => setTimeout(resolve, 20));
playback.pausePlayback();
return true;
"""

WINDOW_STEP = 0.005


def tone_levels(recording, frequency, window=1024):
    """The level (dB) of one frequency along a recording, a Hann-windowed
    reading every WINDOW_STEP seconds."""
    import numpy as np
    x = junction.read_recording(recording).astype(np.float64)[:, 0] / 32768
    rate = sound_server.RATE
    step = int(WINDOW_STEP * rate)
    hann = np.hanning(window)
    probe = np.exp(-2j * np.pi * frequency * np.arange(window) / rate) * hann
    levels = []
    for start in range(0, len(x) - window, step):
        amplitude = abs(np.dot(x[start:start + window], probe)) * 2 / hann.sum()
        levels.append(20 * np.log10(amplitude + 1e-9))
    return levels


EQUALIZER_MIDWAY = """
const { state } = await import("/js/model/state.js");
const playback = await import("/js/model/playback.js");
const settings = await import("/js/model/playback-settings.js");
await window.orvina.Desktop.Import();
while (state.tracks.length === 0) await new Promise((resolve) => setTimeout(resolve, 50));
const player = playback.audio();
player.volume = 1;
state.autoplay = false;
playback.playSelection(state.tracks[0], state.tracks);
while (!(player.currentTime > 2.5)) await new Promise((resolve) => setTimeout(resolve, 20));
const bands = [0, 6, 0, 0, 0, 0, 0, 0, 0, 0];
settings.setPlaybackSettings({ ...state.playbackSettings, equalizer: { enabled: true, preAmp: 0, preset: "custom", bands } });
while (!player.ended) await new Promise((resolve) => setTimeout(resolve, 50));
return true;
"""


def segment_levels(recording, *segments):
    """The RMS levels (dBFS) of stretches of a recording, in seconds from its first sound."""
    import numpy as np
    x = junction.read_recording(recording).astype(np.float64) / 32768
    start = np.nonzero(np.abs(x).max(axis=1) > 0.001)[0][0]
    rate = sound_server.RATE
    levels = []
    for a, b in segments:
        part = x[start + int(a * rate): start + int(b * rate)]
        levels.append(float(10 * np.log10((part ** 2).mean())))
    return levels


def junction_levels(recording, seconds):
    """The RMS levels (dBFS) of the two songs of a recording of two steady
    tones of `seconds` each, away from their edges."""
    return segment_levels(recording, (0.5, seconds - 0.5), (seconds + 0.5, 2 * seconds - 0.5))


if __name__ == "__main__":
    unittest.main(verbosity=2)
