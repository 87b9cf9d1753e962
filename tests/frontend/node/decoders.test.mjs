import { test } from "node:test";
import assert from "node:assert/strict";
import { missingDecoder } from "../../../frontend/js/pure/decoders.js";

test("a codec the engine cannot play names itself and the package that decodes it", () => {
  const cases = [
    [".m4a", 'audio/mp4; codecs="mp4a.40.2"', "no decoder for AAC audio is installed (gstreamer1.0-libav)"],
    [".AAC", 'audio/mp4; codecs="mp4a.40.2"', "no decoder for AAC audio is installed (gstreamer1.0-libav)"],
    [".mp3", "audio/mpeg", "no decoder for MP3 audio is installed (gstreamer1.0-plugins-good)"],
    [".flac", "audio/flac", "no decoder for FLAC audio is installed (gstreamer1.0-plugins-good)"],
    [".ogg", 'audio/ogg; codecs="vorbis"', "no decoder for Vorbis audio is installed (gstreamer1.0-plugins-base)"],
    [".wav", "audio/wav", "no decoder for PCM audio is installed (gstreamer1.0-plugins-good)"],
    [".opus", 'audio/ogg; codecs="opus"', "no decoder for Opus audio is installed (gstreamer1.0-plugins-base)"],
    [".spx", 'audio/ogg; codecs="speex"', "no decoder for Speex audio is installed (gstreamer1.0-plugins-good)"],
    [".aiff", "audio/x-aiff", "no decoder for AIFF audio is installed (gstreamer1.0-plugins-bad)"],
    [".wv", "audio/x-wavpack", "no decoder for WavPack audio is installed (gstreamer1.0-plugins-good)"],
    [".mka", "audio/webm", "no decoder for Matroska audio is installed (gstreamer1.0-plugins-good)"],
    [".m4b", 'audio/mp4; codecs="mp4a.40.2"', "no decoder for AAC audio is installed (gstreamer1.0-libav)"],
  ];
  for (const [ext, missing, text] of cases) {
    const asked = [];
    const canPlayType = (type) => {
      asked.push(type);
      return type === missing ? "" : "maybe";
    };
    assert.equal(missingDecoder(ext, canPlayType), text, ext);
    assert.deepEqual(asked, [missing], ext);
  }
});

test("a codec the engine can play, or an extension whose type it does not know, says nothing", () => {
  for (const answer of ["maybe", "probably"]) assert.equal(missingDecoder(".m4a", () => answer), null);
  // The engine's canPlayType knows no type for these; the host asked GStreamer at import.
  for (const ext of [".ape", ".dsf", ".txt", "", undefined, null]) assert.equal(missingDecoder(ext, () => ""), null, String(ext));
});
