/*
 * Keeps the track list as small records whose texts are references into a shared pool, and finds a
 * track by id through a hash table of positions. An id of 64 lower-case hex digits is packed into
 * 32 bytes and any other is kept as pool text, a split that hashing, comparing and printing all
 * follow. Removals and edits leave texts behind in the pool, so they are counted, and now and then
 * the pool is rebuilt, which renumbers the references in the records.
 */
#include "host/library/track_store.h"

#include <cstring>

namespace orvina {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

int lowerHexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::uint64_t textHash(std::string_view text) { return TextPool::hashOf(text); }

std::uint64_t digestHash(const TrackDigest& digest) {
    // Mixed over all of it: a digest's bytes are as good as random, but an
    // edited index may hold ids made to begin alike.
    return TextPool::hashOf(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace

// An id starting "a3" gives 10 << 4 | 3 = 163 as its first byte. Upper-case hex is refused, so
// such an id is kept as text and comes back exactly as written. On false the digest may be partly
// filled, so it counts only after true.
bool digestOfId(std::string_view id, TrackDigest& digest) {
    if (id.size() != 64) return false;
    for (std::size_t i = 0; i < 32; ++i) {
        int high = lowerHexValue(id[2 * i]);
        int low = lowerHexValue(id[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        digest[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

void TrackView::appendId(std::string& out) const {
    if (!digest) {
        out += idText;
        return;
    }
    const std::size_t start = out.size();
    out.resize(start + 64);
    char* hex = out.data() + start;
    for (std::size_t i = 0; i < 32; ++i) {
        hex[2 * i] = hexDigits[(*digest)[i] >> 4];
        hex[2 * i + 1] = hexDigits[(*digest)[i] & 0xf];
    }
}

std::string TrackView::id() const {
    std::string out;
    appendId(out);
    return out;
}

// An id that does not parse as a digest cannot equal one, so it is refused without a comparison.
bool TrackView::hasId(std::string_view id) const {
    if (!digest) return id == idText;
    TrackDigest wanted;
    return digestOfId(id, wanted) && wanted == *digest;
}

// The id stays text here even when it is a hex digest, and appendId then copies it as it is.
TrackView viewOf(const Track& track) {
    TrackView view;
    view.idText = track.ID;
    view.title = track.Title;
    view.artist = track.Artist;
    view.album = track.Album;
    view.ext = track.Ext;
    view.art = track.Art;
    return view;
}

// The digest pointer leads into records_, so the view must not outlive a change that moves or
// removes records.
TrackView TrackStore::view(std::size_t position) const {
    const Record& record = records_[position];
    TrackView view;
    if (record.idText == noText)
        view.digest = &record.digest;
    else
        view.idText = texts_.text(record.idText);
    view.title = texts_.text(record.title);
    view.artist = texts_.text(record.artist);
    view.album = texts_.text(record.album);
    view.ext = texts_.text(record.ext);
    view.art = texts_.text(record.art);
    return view;
}

Track TrackStore::at(std::size_t position) const {
    TrackView track = view(position);
    return Track{track.id(),           std::string(track.title), std::string(track.artist),
                 std::string(track.album), std::string(track.ext), std::string(track.art)};
}

std::vector<Track> TrackStore::tracks() const {
    std::vector<Track> list;
    list.reserve(size());
    for (std::size_t position = 0; position < size(); ++position) list.push_back(at(position));
    return list;
}

// Must agree with the hash find takes of the id it looks for, or a listed track would be missed.
std::uint64_t TrackStore::hashOf(const Record& record) const {
    return record.idText == noText ? digestHash(record.digest) : textHash(texts_.text(record.idText));
}

// The two forms never match each other: append packs each id that can be a digest, so an id kept
// as text differs from every digest's hex.
bool TrackStore::sameId(const Record& record, const TrackDigest* digest, std::string_view text) const {
    if (digest) return record.idText == noText && record.digest == *digest;
    return record.idText != noText && texts_.text(record.idText) == text;
}

std::size_t TrackStore::find(std::string_view id) const {
    TrackDigest digest;
    const bool isDigest = digestOfId(id, digest);
    const std::uint64_t hash = isDigest ? digestHash(digest) : textHash(id);
    const std::size_t mask = slots_.size() - 1;
    // A free slot proves the id absent, because removals rebuild the table instead of leaving
    // holes in it. A slot value of 5 means position 4.
    for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        std::size_t position = slots_[slot] - 1;
        if (sameId(records_[position], isDigest ? &digest : nullptr, id)) return position;
    }
    return npos;
}

void TrackStore::indexAppended(std::size_t position) {
    // With 16 slots and 8 ids held, a ninth gives 18 > 16 and the table doubles. Re-adding the
    // earlier positions cannot widen it again, so the recursion goes one level deep.
    if ((indexed_ + 1) * 2 > slots_.size()) {
        std::size_t wanted = slots_.size();
        while ((indexed_ + 1) * 2 > wanted) wanted *= 2;
        slots_.assign(wanted, 0);
        indexed_ = 0;
        for (std::size_t earlier = 0; earlier < position; ++earlier) indexAppended(earlier);
    }
    const Record& record = records_[position];
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hashOf(record) & mask;
    for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const Record& held = records_[slots_[slot] - 1];
        // A track with a repeated id stays in the list without a slot. Once the first one is
        // erased, the rebuild enters the next.
        const bool repeated = record.idText == noText ? sameId(held, &record.digest, {})
                                                      : sameId(held, nullptr, texts_.text(record.idText));
        if (repeated) return;  // the first place stands
    }
    slots_[slot] = static_cast<std::uint32_t>(position + 1);
    ++indexed_;
}

void TrackStore::rebuildIndex() {
    // Sized for all records at once, so indexAppended need not widen it midway: 20 records want 40
    // slots and get 64.
    std::size_t wanted = 16;
    while (records_.size() * 2 > wanted) wanted *= 2;
    slots_.assign(wanted, 0);
    indexed_ = 0;
    for (std::size_t position = 0; position < records_.size(); ++position) indexAppended(position);
}

bool TrackStore::append(const Track& track) {
    return append(track.ID, track.Title, track.Artist, track.Album, track.Ext, track.Art);
}

bool TrackStore::append(std::string_view id, std::string_view title, std::string_view artist,
                        std::string_view album, std::string_view ext, std::string_view art) {
    // Slots hold position + 1 in 32 bits, with 0 kept for free.
    if (records_.size() + 1 >= 0xffffffffu) return false;
    Record record;
    if (!digestOfId(id, record.digest)) {
        record.idText = texts_.intern(id);
        if (record.idText == TextPool::full) return false;
    }
    const std::string_view values[] = {title, artist, album, ext, art};
    TextPool::Ref* fields[] = {&record.title, &record.artist, &record.album, &record.ext, &record.art};
    for (std::size_t i = 0; i < 5; ++i) {
        *fields[i] = texts_.intern(values[i]);
        // The list and its index are still untouched here, though texts interned so far stay in
        // the pool.
        if (*fields[i] == TextPool::full) return false;
    }
    records_.push_back(record);
    indexAppended(records_.size() - 1);
    return true;
}

// Replaces every text but the id; track.ID is not read. The references are gathered first, so a
// full pool leaves the record as it was.
bool TrackStore::setTexts(std::size_t position, const Track& track) {
    const std::string_view values[] = {track.Title, track.Artist, track.Album, track.Ext, track.Art};
    TextPool::Ref refs[5];
    for (std::size_t i = 0; i < 5; ++i) {
        refs[i] = texts_.intern(values[i]);
        if (refs[i] == TextPool::full) return false;
    }
    Record& record = records_[position];
    TextPool::Ref* fields[] = {&record.title, &record.artist, &record.album, &record.ext, &record.art};
    for (std::size_t i = 0; i < 5; ++i) *fields[i] = refs[i];
    ++replacedTexts_;
    // This may renumber the references, yet the index needs no rebuild: it holds positions, and
    // the id's bytes hash the same.
    compactIfWasteful();
    return true;
}

// Later tracks move down by one, which outdates their positions in the index, so each removal
// costs a full rebuild. The position must be below size().
void TrackStore::erase(std::size_t position) {
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(position));
    ++replacedTexts_;
    compactIfWasteful();
    rebuildIndex();
}

void TrackStore::truncate(std::size_t count) {
    if (count >= records_.size()) return;
    // Cutting 1000 records to 400 adds 600, which is past both 64 and 400, so the pool is rebuilt
    // at once.
    replacedTexts_ += records_.size() - count;
    records_.resize(count);
    compactIfWasteful();
    rebuildIndex();
}

void TrackStore::compactIfWasteful() {
    // Each removal or edit may leave up to six texts behind; once they may
    // outnumber the records, the pool is rebuilt from the texts in use.
    if (replacedTexts_ < 64 || replacedTexts_ < records_.size()) return;
    replacedTexts_ = 0;
    // The old pool has to live until the loop ends, as its texts are read while the new one fills.
    TextPool old = std::move(texts_);
    texts_ = TextPool();
    // Half is only a starting size; the new pool grows past it when more texts are in use.
    texts_.reserve(old.count() / 2, old.byteCount() / 2);
    for (Record& record : records_) {
        for (TextPool::Ref* field : {&record.idText, &record.title, &record.artist, &record.album, &record.ext,
                                     &record.art}) {
            // noText is a mark and not a reference, so it must not be looked up in the pool.
            if (field == &record.idText && record.idText == noText) continue;
            // The texts fitted the old pool, so they fit a new one holding fewer.
            *field = texts_.intern(old.text(*field));
        }
    }
    texts_.shrinkToFit();
}

void TrackStore::reserve(std::size_t tracks, std::size_t textBytes) {
    records_.reserve(tracks);
    // Allows for one distinct text per track; more of them make the pool grow. The id index is
    // left to widen as tracks are appended.
    texts_.reserve(tracks, textBytes);
}

void TrackStore::shrinkToFit() {
    records_.shrink_to_fit();
    texts_.shrinkToFit();
}

void TrackStore::clear() {
    records_.clear();
    texts_.clear();
    // The masks need a power of two above zero, even for an empty list.
    slots_.assign(16, 0);
    indexed_ = 0;
    replacedTexts_ = 0;
}

std::size_t TrackStore::memoryBytes() const {
    return records_.capacity() * sizeof(Record) + texts_.memoryBytes() + slots_.capacity() * sizeof(std::uint32_t);
}

}  // namespace orvina
