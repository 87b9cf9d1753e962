"""Test signals for what the sound card gets: a continuous sweep cut into two
files at an arbitrary sample (any stretch of a sweep has one place in it,
so where the recording sits in the source can be found exactly), encoded as
WAV, FLAC, MP3 (lame, whose LAME tag carries the encoder's delay and
padding) and Opus (its pre-skip and end in the Ogg pages); and steady tones
of a chosen loudness for normalisation."""
import math
import os
import shutil
import struct
import subprocess
import wave

RATE = 48000
SWEEP_SECONDS = 8
CUT = 206417  # 4.30035 s, between two samples of no special place
SWEEP_LEVEL = 0.5  # -6 dBFS
FORMATS = ("wav", "flac", "mp3", "opus")


def write_wav(path, left, right=None, rate=RATE):
    right = left if right is None else right
    frames = bytearray()
    for l, r in zip(left, right):
        frames += struct.pack("<hh", max(-32768, min(32767, int(round(l * 32767)))),
                              max(-32768, min(32767, int(round(r * 32767)))))
    with wave.open(path, "wb") as output:
        output.setnchannels(2)
        output.setsampwidth(2)
        output.setframerate(rate)
        output.writeframes(bytes(frames))


def sweep(seconds=SWEEP_SECONDS, low=300.0, high=900.0, level=SWEEP_LEVEL, rate=RATE):
    """A linear sweep from `low` to `high` Hz, the same on both channels."""
    count = int(seconds * rate)
    rise = (high - low) / seconds
    return [level * math.sin(2 * math.pi * (low * (n / rate) + rise * (n / rate) ** 2 / 2)) for n in range(count)]


def encoders_missing(formats=FORMATS):
    need = {"flac": "flac", "mp3": "lame", "opus": "opusenc", "m4a": "ffmpeg"}
    return [need[f] for f in formats if f in need and not shutil.which(need[f])]


def encode(wav, kind):
    """The WAV encoded as `kind`, beside it; gives the new file's path."""
    if kind == "wav":
        return wav
    target = os.path.splitext(wav)[0] + "." + kind
    commands = {
        "flac": ["flac", "-s", "-f", "-o", target, wav],
        "mp3": ["lame", "--quiet", "-V2", wav, target],
        "opus": ["opusenc", "--quiet", wav, target],
        # AAC in MP4, its encoder delay and padding given by an edit list.
        "m4a": ["ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "aac", "-b:a", "192k", target],
    }
    subprocess.run(commands[kind], check=True, timeout=120)
    return target


def cut_pair(folder, kinds=FORMATS, names=("First half", "Second half")):
    """The sweep as one WAV (the reference) and cut in two, each half encoded
    in each kind. Gives (reference path, {kind: (first, second)})."""
    signal = sweep()
    reference = os.path.join(folder, "sweep.wav")
    write_wav(reference, signal)
    pairs = {}
    for kind in kinds:
        sub = os.path.join(folder, kind)
        os.makedirs(sub, exist_ok=True)
        first = os.path.join(sub, names[0] + ".wav")
        second = os.path.join(sub, names[1] + ".wav")
        write_wav(first, signal[:CUT])
        write_wav(second, signal[CUT:])
        pairs[kind] = (encode(first, kind), encode(second, kind))
    return reference, pairs


def steady_tone(path, seconds, level, frequency=1000.0):
    """A steady sine of `level` (of full scale) on both channels."""
    samples = [level * math.sin(2 * math.pi * frequency * n / RATE) for n in range(int(seconds * RATE))]
    write_wav(path, samples)
