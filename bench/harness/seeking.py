"""The seeks that app_bench.py and seek_phases_bench.py share: a long local
WAV, imported through the files dialog and played, then seeked across."""
import json
import os
import struct
import subprocess
import tempfile

SEEK_SCRIPT = """
await window.orvina.Desktop.Import();
const track = (await window.orvina.Desktop.Library())[0];
const services = JSON.parse(document.querySelector('meta[name="orvina-services"]').content);
const audio = (await import("/js/model/playback.js")).audio();
audio.src = services.localMedia + "/local/track/" + encodeURIComponent(track.id);
await audio.play();
await new Promise((resolve) => setTimeout(resolve, 1000));
const times = [];
for (let seek = 0; seek < %d; seek++) {
  const target = ((seek * 0.37) %% 0.9 + 0.05) * audio.duration;
  const began = performance.now();
  await new Promise((resolve) => { audio.addEventListener("seeked", resolve, { once: true }); audio.currentTime = target; });
  times.push(performance.now() - began);
  await new Promise((resolve) => setTimeout(resolve, 300));
}
audio.pause();
return times;
"""


def write_wav(path, megabytes):
    """A stereo 44.1 kHz 16-bit WAV of about `megabytes`, quiet noise so it is not all zeros."""
    data_size = megabytes * 1024 * 1024 // 4 * 4
    with open(path, "wb") as file:
        file.write(b"RIFF" + struct.pack("<I", 36 + data_size) + b"WAVE")
        file.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 2, 44100, 44100 * 4, 4, 16))
        file.write(b"data" + struct.pack("<I", data_size))
        block = os.urandom(1 << 20)
        block = bytes(b & 0x0F for b in block)
        for _ in range(data_size // len(block)):
            file.write(block)
        file.write(block[:data_size % len(block)])


def run_seeks(binary, home, wav, seeks, env=None):
    """Plays `wav` in the app (picked for its Import) and seeks `seeks` times, 300 ms apart; gives the
    page's time of each seek (ms) and the app's standard error."""
    with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as file:
        file.write(SEEK_SCRIPT % seeks)
    try:
        done = subprocess.run([binary, "--run-script", file.name, "--pick", wav], env=home.env(env),
                              capture_output=True, text=True, errors="replace", timeout=300)
    finally:
        os.unlink(file.name)
    lines = done.stdout.strip().splitlines()
    if done.returncode != 0 or not lines:
        raise RuntimeError(f"the seek script failed: {done.stderr[-2000:]}")
    return json.loads(lines[-1]), done.stderr
