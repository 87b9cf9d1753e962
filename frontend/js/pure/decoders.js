// Which decoder a local song needs, and what to say when the web engine has
// none for it. The engine plays through GStreamer, whose decoders come in
// separate Debian packages; the page asks the engine itself (canPlayType,
// with the codec named where the container holds several), so the answer is
// the one of the process that plays. A song's codec is the usual one of its
// extension: the details the page keeps do not carry it, and the codecs one
// extension may hold otherwise (AAC and ALAC, Vorbis and Opus) come from the
// same package. The host asks GStreamer's registry the same question when it
// imports a song (host/tags/decoder_check.cpp), with the same names and
// packages, and refuses what cannot play; the extensions whose types the
// engine's canPlayType does not know (".ape", ".dsf") are left to it.

const codecs = {
  MP3: { type: "audio/mpeg", package: "gstreamer1.0-plugins-good" },
  AAC: { type: 'audio/mp4; codecs="mp4a.40.2"', package: "gstreamer1.0-libav" },
  FLAC: { type: "audio/flac", package: "gstreamer1.0-plugins-good" },
  Vorbis: { type: 'audio/ogg; codecs="vorbis"', package: "gstreamer1.0-plugins-base" },
  Opus: { type: 'audio/ogg; codecs="opus"', package: "gstreamer1.0-plugins-base" },
  Speex: { type: 'audio/ogg; codecs="speex"', package: "gstreamer1.0-plugins-good" },
  PCM: { type: "audio/wav", package: "gstreamer1.0-plugins-good" },
  AIFF: { type: "audio/x-aiff", package: "gstreamer1.0-plugins-bad" },
  WavPack: { type: "audio/x-wavpack", package: "gstreamer1.0-plugins-good" },
  // The engine names Matroska audio by its WebM subset, which the same demuxer reads.
  Matroska: { type: "audio/webm", package: "gstreamer1.0-plugins-good" },
};

const codecOfExtension = {
  ".mp3": "MP3",
  ".m4a": "AAC",
  ".m4b": "AAC",
  ".mp4": "AAC",
  ".aac": "AAC",
  ".flac": "FLAC",
  ".ogg": "Vorbis",
  ".oga": "Vorbis",
  ".opus": "Opus",
  ".spx": "Speex",
  ".wav": "PCM",
  ".aif": "AIFF",
  ".aiff": "AIFF",
  ".wv": "WavPack",
  ".mka": "Matroska",
};

// "no decoder for AAC audio is installed (gstreamer1.0-libav)" when the
// engine says it cannot play the codec of a song with extension `ext`;
// null when it can, or the extension is not one of the table's.
// `canPlayType` is the media element's.
export function missingDecoder(ext, canPlayType) {
  const name = codecOfExtension[typeof ext === "string" ? ext.toLowerCase() : ""];
  if (!name) return null;
  const codec = codecs[name];
  if (canPlayType(codec.type) !== "") return null;
  return `no decoder for ${name} audio is installed (${codec.package})`;
}
