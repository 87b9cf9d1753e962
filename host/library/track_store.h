// The track list as the host keeps it in memory: one record of 56 bytes per
// track, whose id is the 32 bytes of its digest (an id that is not a
// lower-case digest, which only an edited library.json holds, is kept as
// text), with every text in one TextPool and an index from id to place.
// Everything that reads the library (the index writer, the page's answer,
// the media paths, the details) reads these records in place; a Track is
// made only for the few records a caller asks for by value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/library/text_pool.h"
#include "host/library/track.h"

namespace orvina {

using TrackDigest = std::array<std::uint8_t, 32>;

// The 32 bytes of a lower-case SHA-256 hex id; false for any other text.
bool digestOfId(std::string_view id, TrackDigest& digest);

// One record's fields in place: texts are views into the store, valid until
// it next changes.
struct TrackView {
    const TrackDigest* digest = nullptr;  // null when the id is text
    std::string_view idText;              // the id when it is no digest
    std::string_view title, artist, album, ext, art;

    // The id as the index and the page write it.
    void appendId(std::string& out) const;
    std::string id() const;
    bool hasId(std::string_view id) const;
};

// A Track's fields as a view, its id as text.
TrackView viewOf(const Track& track);

class TrackStore {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }

    TrackView view(std::size_t position) const;
    Track at(std::size_t position) const;
    // A copy of every record, for tests and small libraries.
    std::vector<Track> tracks() const;

    // The place of the first record whose id is exactly `id`, or npos; constant time.
    std::size_t find(std::string_view id) const;
    bool contains(std::string_view id) const { return find(id) != npos; }

    // Appends a record; false, with nothing changed, when the texts no longer
    // fit (beyond any index the library reads).
    bool append(const Track& track);
    bool append(std::string_view id, std::string_view title, std::string_view artist, std::string_view album,
                std::string_view ext, std::string_view art);
    // Replaces the texts of the record at `position`; its id stays.
    bool setTexts(std::size_t position, const Track& track);
    // Removes the record at `position`; the later ones move up.
    void erase(std::size_t position);
    // Removes the records from `count` on.
    void truncate(std::size_t count);

    void reserve(std::size_t tracks, std::size_t textBytes);
    void shrinkToFit();
    void clear();

    // Memory held, for the benchmarks and the tests of its size.
    std::size_t memoryBytes() const;

private:
    struct Record {
        TrackDigest digest{};
        TextPool::Ref idText = noText;  // noText: the id is the digest
        TextPool::Ref title = 0, artist = 0, album = 0, ext = 0, art = 0;
    };
    static constexpr TextPool::Ref noText = 0xffffffffu;

    std::uint64_t hashOf(const Record& record) const;
    bool sameId(const Record& record, const TrackDigest* digest, std::string_view text) const;
    void indexAppended(std::size_t position);
    void rebuildIndex();
    // Rebuilds the pool from the texts still used once removals and edits
    // have left many behind.
    void compactIfWasteful();

    std::vector<Record> records_;
    TextPool texts_;
    // Open addressing over the places, each plus one (0 when free), at most
    // half full. A repeated id (an edited index may hold one) keeps its first place.
    std::vector<std::uint32_t> slots_ = std::vector<std::uint32_t>(16, 0);
    std::size_t indexed_ = 0;
    std::size_t replacedTexts_ = 0;
};

}  // namespace orvina
