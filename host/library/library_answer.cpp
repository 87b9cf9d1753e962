/*
 * Writes the library as lines of JSON, one for each successful call: the song count first, then
 * pieces of tracks in columns. Every call reads under the library's shared lock; between calls
 * only the position, the layout number and the last id given are kept.
 */
#include "host/library/library_answer.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/library/library_index.h"

namespace orvina {

// At least one track a piece: with zero, the answer would end right after the count line.
LibraryColumns::LibraryColumns(const LibraryFolder& library, std::size_t tracksPerPiece)
    : library_(library), tracksPerPiece_(std::max<std::size_t>(1, tracksPerPiece)) {}

bool LibraryColumns::next(std::string& out) {
    bool wrote = false;
    withLibraryTracks(library_, [&](const TrackStore& tracks, std::uint64_t layout) {
        if (!started_) {
            started_ = true;
            layout_ = layout;
            out += "{\"songs\":" + std::to_string(tracks.size()) + "}\n";
            wrote = true;
            return;
        }
        // Positions have shifted, so the place is found again by id. If 2000 tracks were given and
        // one of them was removed, the last one given now sits at 1998 and the next piece starts
        // at 1999.
        if (layout != layout_) {
            layout_ = layout;
            std::size_t last = lastId_.empty() ? TrackStore::npos : tracks.find(lastId_);
            next_ = last == TrackStore::npos ? 0 : last + 1;
        }
        const std::size_t first = next_;
        const std::size_t end = std::min(tracks.size(), first + tracksPerPiece_);
        if (first >= end) return;

        // The keys are views of the store's own texts, so they must not outlive this locked call.
        std::unordered_map<std::string_view, std::size_t> numbers;
        std::vector<std::string_view> names;
        auto number = [&](std::string_view text) {
            auto [found, added] = numbers.emplace(text, names.size());
            if (added) names.push_back(text);
            return found->second;
        };
        // Gathered aside, because "names" is written before these columns but is complete only
        // after this loop. A first track with four distinct texts gets 0, 1, 2, 3; a second that
        // differs only in album gets 0, 4, 2, 3.
        std::string artists, albums, exts, arts;
        out += "{\"ids\":[";
        for (std::size_t position = first; position < end; ++position) {
            const TrackView track = tracks.view(position);
            if (position > first) out += ',';
            appendJsonId(out, track);
            const char* separator = position > first ? "," : "";
            artists += separator + std::to_string(number(track.artist));
            albums += separator + std::to_string(number(track.album));
            exts += separator + std::to_string(number(track.ext));
            arts += separator + std::to_string(number(track.art));
        }
        out += "],\"titles\":[";
        for (std::size_t position = first; position < end; ++position) {
            if (position > first) out += ',';
            appendJsonString(out, tracks.view(position).title);
        }
        out += "],\"names\":[";
        for (std::size_t index = 0; index < names.size(); ++index) {
            if (index > 0) out += ',';
            appendJsonString(out, names[index]);
        }
        out += "],\"artists\":[" + artists + "],\"albums\":[" + albums + "],\"exts\":[" + exts + "],\"arts\":[" +
               arts + "]}\n";
        lastId_ = tracks.view(end - 1).id();
        next_ = end;
        wrote = true;
    });
    return wrote;
}

}  // namespace orvina
