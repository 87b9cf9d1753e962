/*
 * Stores distinct strings back to back in one byte block and finds a repeated one through a hash
 * table probed slot by slot. Interning hashes the bytes, walks the table until it meets an equal
 * text or a free slot, and only then adds the bytes, their end offset and a slot entry. A rehash
 * moves slot entries but changes no reference. The table's size stays a power of two, since slots
 * are picked by masking.
 */
#include "host/library/text_pool.h"

#include <cstring>
#include <limits>
#include <random>

namespace orvina {

TextPool::TextPool() { clear(); }

namespace {

std::uint64_t processSeed() {
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ 0x9e3779b97f4a7c15ull;
    }();
    return seed;
}

// Multiplication carries bits only upwards, so the right shifts bring the high bits back down to
// the low ones that the slot mask keeps.
std::uint64_t mix(std::uint64_t value) {
    value ^= value >> 30;
    value *= 0xbf58476d1ce4e5b9ull;
    value ^= value >> 27;
    value *= 0x94d049bb133111ebull;
    return value ^ (value >> 31);
}

}  // namespace

std::uint64_t TextPool::hashOf(std::string_view bytes) {
    // The length goes in because the tail is padded with zeros: a text and the same text with a
    // zero byte after it could otherwise hash alike.
    std::uint64_t hash = processSeed() ^ (bytes.size() * 0x9e3779b97f4a7c15ull);
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, 8);
        hash = mix(hash ^ word);
    }
    std::uint64_t last = 0;
    if (at < bytes.size()) std::memcpy(&last, bytes.data() + at, bytes.size() - at);
    return mix(hash ^ last);
}

void TextPool::clear() {
    bytes_.clear();
    ends_.assign({0, 0});  // reference 0 is ""
    slots_.assign(16, 0);
}

void TextPool::reserve(std::size_t texts, std::size_t bytes) {
    bytes_.reserve(bytes);
    ends_.reserve(texts + 1);
    std::size_t wanted = slots_.size();
    while (wanted < texts * 2) wanted *= 2;
    if (wanted > slots_.size()) {
        slots_.assign(wanted, 0);
        const std::size_t mask = wanted - 1;
        // Reference 0 is left out, as intern answers "" before it probes.
        for (Ref ref = 1; ref < count(); ++ref) {
            std::size_t slot = hashOf(text(ref)) & mask;
            while (slots_[slot] != 0) slot = (slot + 1) & mask;
            slots_[slot] = ref + 1;
        }
    }
}

void TextPool::shrinkToFit() {
    bytes_.shrink_to_fit();
    ends_.shrink_to_fit();
}

std::size_t TextPool::memoryBytes() const {
    return bytes_.capacity() + ends_.capacity() * sizeof(std::uint32_t) + slots_.capacity() * sizeof(std::uint32_t);
}

void TextPool::grow() {
    std::vector<std::uint32_t> larger(slots_.size() * 2, 0);
    const std::size_t mask = larger.size() - 1;
    // The table keeps no hashes, so each text is hashed again for the wider mask.
    for (std::uint32_t held : slots_) {
        if (held == 0) continue;
        std::size_t slot = hashOf(text(held - 1)) & mask;
        while (larger[slot] != 0) slot = (slot + 1) & mask;
        larger[slot] = held;
    }
    slots_ = std::move(larger);
}

TextPool::Ref TextPool::intern(std::string_view value) {
    if (value.empty()) return 0;
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hashOf(value) & mask;
    for (std::uint32_t held = slots_[slot]; held != 0; held = slots_[slot]) {
        std::string_view known = text(held - 1);
        if (known.size() == value.size() && std::memcmp(known.data(), value.data(), value.size()) == 0)
            return held - 1;
        slot = (slot + 1) & mask;
    }
    // Refused before anything is written, so a full pool still finds the texts it has. The bounds
    // keep end offsets and ref + 1 within 32 bits.
    if (bytes_.size() + value.size() >= std::numeric_limits<std::uint32_t>::max() ||
        count() + 1 >= std::numeric_limits<std::uint32_t>::max() / 2)
        return full;
    const Ref ref = static_cast<Ref>(count());
    // This may move the block, which leaves views from earlier text calls dangling.
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    slots_[slot] = ref + 1;
    // With 16 slots the eighth text makes count 9, the empty one included, and 18 > 16 doubles the
    // table.
    if (count() * 2 > slots_.size()) grow();
    return ref;
}

}  // namespace orvina
