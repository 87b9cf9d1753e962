// What the last import from the music folders found: for each audio file
// there, its size and modification time and the song it became. A file whose
// size and time are unchanged is not read again, so a start with a large
// music folder costs one look at each file, not a copy and a digest.
// Kept as "music-folders.state" in the library folder, one file a line:
// size, time in nanoseconds, song id and the file's file:// address,
// separated by tabs.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/base/result.h"

namespace orvina {

inline constexpr const char* importStateFileName = "music-folders.state";

struct SourceFile {
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::string id;
    bool operator==(const SourceFile&) const = default;
};

class ImportState {
public:
    // The file's entries; a missing file is an empty state, a damaged line is passed over.
    static ImportState read(const std::string& path);
    Result<void> save(const std::string& path) const;

    const SourceFile* find(const std::string& source) const;
    void put(const std::string& source, SourceFile file) { files_[source] = std::move(file); }
    void erase(const std::string& source) { files_.erase(source); }
    // The sources at or below `folder`.
    std::vector<std::string> sourcesWithin(const std::string& folder) const;
    // Whether any source still became `id`.
    bool usesId(const std::string& id) const;
    std::size_t size() const { return files_.size(); }

private:
    std::unordered_map<std::string, SourceFile> files_;
};

}  // namespace orvina
