// Tags and audio of the files TagLib 1.13 cannot read (Matroska audio,
// ".mka"), through GStreamer's own reading: the file is fed from its
// descriptor (read with explicit offsets) to GStreamer's demuxer, whose
// tags, pictures, stream format and length are taken as the demuxer
// reports them; nothing is decoded. It runs in the tag-reading helper,
// started in its GStreamer mode, which prepares GStreamer before it confines
// itself (tag_worker_sandbox.h) and then reads one file at a time with one
// pipeline.
#pragma once

#include <cstddef>

#include "common/base/result.h"
#include "host/tags/tag_reader.h"

namespace orvina {

// Whether a file is one for this reader: Matroska's EBML magic at its start.
bool isGStreamerFile(int fd);

// Loads what reading needs (GStreamer, its plugins, the pipeline) while
// files may still be opened; an error when GStreamer or its Matroska
// demuxer is missing.
Result<void> prepareGStreamerReading();

// The tags of the file open as `fd`, as parseSong gives them: "no tags" for
// a file the demuxer cannot read (or reads nothing of in time).
Result<TagInfo> parseWithGStreamer(int fd, std::size_t maxPictureBytes);

}  // namespace orvina
