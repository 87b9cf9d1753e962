"""Inputs that once crashed or hung Orvina, made at test time (the same shapes
as tests/support/hostile_inputs.cpp): files nested far deeper than any real
one, and deep or wide JSON."""
import struct


def nested_atoms_m4a(depth):
    """An M4A whose moov/udta atoms nest `depth` levels (8 bytes a level)."""
    parts = [struct.pack(">I", 20) + b"ftypM4A " + struct.pack(">I", 0) + b"M4A "]
    for level in range(depth):
        name = b"moov" if level == 0 or level % 2 == 0 else b"udta"
        parts.append(struct.pack(">I", 8 * (depth - level)) + name)
    return b"".join(parts)


def id3v2_tag(frames):
    size = len(frames)
    syncsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    return b"ID3\x03\x00\x00" + syncsafe + frames


def text_frame(frame_id, text):
    body = b"\x00" + text.encode("latin-1")
    return frame_id + struct.pack(">I", len(body)) + b"\x00\x00" + body


def silent_mpeg_frames(count=8):
    return (b"\xFF\xFB\x90\x64" + b"\x00" * 413) * count


def nested_chapter_mp3(depth, frame_id=b"CHAP"):
    """An MP3 whose CHAP or CTOC frames each embed the next, `depth` levels deep."""
    lead = b"c\x00" + b"\x00" * 16 if frame_id == b"CHAP" else b"t\x00\x03\x00"
    inner = text_frame(b"TIT2", "deep")
    sizes = [0] * (depth + 1)
    sizes[depth] = len(inner)
    for level in range(depth - 1, -1, -1):
        sizes[level] = 10 + len(lead) + sizes[level + 1]
    parts = []
    for level in range(depth):
        parts.append(frame_id + struct.pack(">I", sizes[level] - 10) + b"\x00\x00" + lead)
    parts.append(inner)
    return id3v2_tag(b"".join(parts)) + silent_mpeg_frames()


def tagged_mp3(title):
    """A small MP3 with an ordinary title tag."""
    return id3v2_tag(text_frame(b"TIT2", title)) + silent_mpeg_frames()


def deep_arrays(depth):
    return "[" * depth + "]" * depth
