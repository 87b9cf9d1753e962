// The media handler: "/local/track/<id>" and "/local/cover/<id>" serve a
// library track's stored audio file and cover picture with byte ranges. It is
// the shell's fallback request handler and the loopback audio server's handler.
#pragma once

#include "common/http/http_message.h"
#include "host/library/library_folder.h"

namespace orvina {

// Any other method, path, unknown id or missing file gives the same 404.
http::Response serveMedia(const LibraryFolder& library, const http::Request& request);

}  // namespace orvina
