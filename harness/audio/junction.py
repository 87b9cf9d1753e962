"""What a recording of the sound card shows of a junction between two files
cut from one sweep (tones.py), and how loud a recording is.

analyse() finds, by cross-correlation with the source, where the recording
sits in the source just before and just after the junction; the difference
is the time added (+) or lost (-) there, exact to a sample. Around the
junction and, for comparison, inside the first half it gives the longest
run of near-silence (|x| < 1 % of full scale on both channels), the largest
jump between two samples, and the largest difference from the source once
aligned. A player that keeps one stream open across the junction adds
nothing there: the figures at the junction match those inside (for lossy
formats, the codec's own small error at a cut)."""
import json
import wave

import numpy as np

RATE = 48000
WINDOW = 16384


def read_recording(path):
    samples = np.fromfile(path, dtype="<i2").astype(np.int32)
    return samples[: len(samples) // 2 * 2].reshape(-1, 2)


def read_reference(path):
    with wave.open(path) as source:
        frames = source.readframes(source.getnframes())
    return np.frombuffer(frames, dtype="<i2").astype(np.float64).reshape(-1, 2)[:, 0]


def _locate(recorded, reference, at, low=0, high=None):
    """Where in `reference` the recording's window at `at` sits, and how well it matches."""
    high = len(reference) if high is None else high
    segment = recorded[at:at + WINDOW]
    part = reference[low:high]
    size = 1 << int(np.ceil(np.log2(len(part) + WINDOW)))
    correlation = np.fft.irfft(np.fft.rfft(part, size) * np.conj(np.fft.rfft(segment, size)), size)[: len(part) - WINDOW + 1]
    best = int(correlation.argmax())
    energy = np.sqrt(np.convolve(part * part, np.ones(WINDOW), "valid")[best] * (segment @ segment))
    return low + best, float(correlation[best] / energy) if energy else 0.0


def _longest_quiet(magnitude, low, high):
    quiet = np.concatenate(([0], (magnitude[low:high] < 0.01 * 32768).astype(np.int8), [0]))
    edges = np.diff(quiet)
    starts, ends = np.nonzero(edges == 1)[0], np.nonzero(edges == -1)[0]
    return int((ends - starts).max()) if len(starts) else 0


def analyse(recording_path, reference_path, cut):
    x = read_recording(recording_path)
    reference = read_reference(reference_path)
    magnitude = np.abs(x).max(axis=1)
    loud = np.nonzero(magnitude > 0.05 * 32768)[0]
    if len(loud) < RATE:
        return {"error": "silent recording"}
    start, end = int(loud[0]), int(loud[-1])
    recorded = x[:, 0].astype(np.float64)
    first, _ = _locate(recorded, reference, start + RATE // 10)
    shift_start = start + RATE // 10 - first
    before_at = cut + shift_start - RATE // 2
    before, match_before = _locate(recorded, reference, before_at, max(0, before_at - shift_start - RATE),
                                   min(len(reference), before_at - shift_start + RATE))
    shift_before = before_at - before
    junction = cut + shift_before
    after = None
    for offset in (RATE // 5, RATE // 2, RATE, 2 * RATE, 3 * RATE + RATE // 2, 5 * RATE):
        at = junction + offset
        if at + WINDOW >= end:
            break
        found, match = _locate(recorded, reference, at, cut, len(reference))
        if match > 0.9:
            after = (at, found, match)
            break
    if after is None:
        return {"error": "no match after the junction"}
    at, found, match_after = after
    shift_after = at - found
    added = shift_after - shift_before
    window = RATE // 4
    low, high = junction - window, min(end - 100, junction + window + max(0, added))
    inside_low = start + RATE // 2
    inside_high = inside_low + (high - low)

    def jump(a, b):
        return int(np.abs(np.diff(x[a:b], axis=0)).max())

    def error(a, b, before_shift, after_shift, split):
        index = np.arange(a, b)
        source = np.where(index < split, index - before_shift, index - after_shift)
        valid = (source >= 0) & (source < len(reference))
        return int(np.abs(recorded[index[valid]] - reference[source[valid]]).max())

    error_low, error_high = junction - RATE // 50, junction + max(0, added) + RATE // 50
    return {
        "added_samples": int(added),
        "added_ms": round(added / RATE * 1000, 2),
        "quiet_ms_junction": round(_longest_quiet(magnitude, low, high) / RATE * 1000, 2),
        "quiet_ms_inside": round(_longest_quiet(magnitude, inside_low, inside_high) / RATE * 1000, 2),
        "jump_junction": jump(low, high),
        "jump_inside": jump(inside_low, inside_high),
        "jump_source": int(np.abs(np.diff(reference[cut - window:cut + window])).max()),
        "error_junction": error(error_low, error_high, shift_before, shift_after, junction + max(0, added)),
        "error_inside": error(inside_low, inside_low + (error_high - error_low), shift_start, shift_start, 1 << 40),
        "match": [round(match_before, 3), round(match_after, 3)],
    }


def level_db(recording_path, skip_seconds=0.5):
    """The RMS level of the recording's loud part, in dB of full scale, its
    first and last `skip_seconds` left out (the sound card's start and end)."""
    x = read_recording(recording_path).astype(np.float64) / 32768
    magnitude = np.abs(x).max(axis=1)
    loud = np.nonzero(magnitude > 0.001)[0]
    if len(loud) < 2 * RATE:
        return None
    part = x[loud[0] + int(skip_seconds * RATE): loud[-1] - int(skip_seconds * RATE)]
    return float(10 * np.log10((part ** 2).mean()))


if __name__ == "__main__":
    import sys
    print(json.dumps(analyse(sys.argv[1], sys.argv[2], int(sys.argv[3]))))
