// The texts of the track list, each distinct one kept once in one block of
// bytes: a library repeats its artists, albums, file types and cover types
// thousands of times, and a separate string per field cost most of its
// memory (each a heap block of its own besides its 32 bytes in the record).
// A text is named by a 4-byte reference; "" is always reference 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace orvina {

class TextPool {
public:
    using Ref = std::uint32_t;

    TextPool();

    // What intern gives when the pool cannot grow by `text` (its bytes are
    // counted in 32 bits, far beyond any index the library reads).
    static constexpr Ref full = 0xffffffffu;

    // The reference of `text`, which is added when the pool lacks it.
    Ref intern(std::string_view text);
    std::string_view text(Ref ref) const {
        std::uint32_t start = ends_[ref];
        return {bytes_.data() + start, ends_[ref + 1] - start};
    }

    // Texts held (the empty one included) and their bytes.
    std::size_t count() const { return ends_.size() - 1; }
    std::size_t byteCount() const { return bytes_.size(); }
    // Memory held, for the benchmarks.
    std::size_t memoryBytes() const;

    void reserve(std::size_t texts, std::size_t bytes);
    // Gives back the room reserved beyond what is held.
    void shrinkToFit();
    void clear();

    // The hash both the pool and the store's index use: seeded once per
    // process, so that an index file made to collide cannot make reading it
    // slow, and mixed over every byte.
    static std::uint64_t hashOf(std::string_view bytes);

private:
    void grow();

    std::vector<char> bytes_;
    // ends_[r] is where text r begins, ends_[r + 1] where it ends.
    std::vector<std::uint32_t> ends_;
    // Open addressing: each slot holds a reference plus one, 0 when free; at
    // most half of them are taken.
    std::vector<std::uint32_t> slots_;
};

}  // namespace orvina
