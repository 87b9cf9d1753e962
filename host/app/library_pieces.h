// The page's library in pieces (host/library/library_answer.h), served on
// the page's own origin at "/library/columns" and written as the web engine
// reads the answer: the page draws its first rows from the first piece, and
// the whole library is never held as text on either side. Only the page's
// scheme serves it, never the loopback audio server.
#pragma once

#include <functional>

#include "common/base/result.h"
#include "common/http/http_message.h"
#include "host/library/library_folder.h"

namespace orvina {

inline constexpr const char* libraryPiecesPath = "/library/columns";

bool isLibraryPiecesRequest(const http::Request& request);

// The answer, whose body waits for `library` (the library may still be
// opening) when the engine first reads it; a library that could not be
// opened ends the body with a read error.
http::Response libraryPiecesResponse(const http::Request& request,
                                     std::function<Result<const LibraryFolder*>()> library);

}  // namespace orvina
