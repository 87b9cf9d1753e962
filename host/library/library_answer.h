// The page's library, read from the list in place a piece at a time, so that
// the page draws its first rows from the first piece and neither side holds
// the whole answer as text. The answer is lines of JSON: first
// {"songs": N}, the count when it began, then pieces of up to a few thousand
// tracks in list order, each in columns:
//
//   {"ids": [id…], "titles": [text…], "names": [text…],
//    "artists": [n…], "albums": [n…], "exts": [n…], "arts": [n…]}
//
// where the numbers name a text of the piece's "names" (each distinct
// artist, album, file type and cover type of the piece once). Texts are
// escaped as in library.json.
//
// Each piece is written under the reader lock, which is let go between
// pieces. Tracks added meanwhile come in later pieces; should tracks move
// (a removal), the answer goes on after the last track it gave, or from the
// start when that one is gone, so a reader may meet an id twice and keeps
// the first. The library's change events tell the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/library/library_folder.h"

namespace orvina {

class LibraryColumns {
public:
    explicit LibraryColumns(const LibraryFolder& library, std::size_t tracksPerPiece = 2000);

    // Appends the next line, its line end included, to `out`; false, with
    // nothing appended, once the list has been given whole.
    bool next(std::string& out);

private:
    const LibraryFolder& library_;
    const std::size_t tracksPerPiece_;
    std::size_t next_ = 0;
    std::uint64_t layout_ = 0;
    std::string lastId_;
    bool started_ = false;
};

}  // namespace orvina
