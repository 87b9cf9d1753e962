/*
 * Keeps the map from each source's path to its size, time and song id, and carries it to and from
 * a text file. read() builds a new state from the lines that parse, and save() writes the whole
 * map out again in the map's own order, so the lines have no fixed order. Nothing here is locked.
 */
#include "host/music_folders/import_state.h"

#include <charconv>

#include "common/base/atomic_file.h"
#include "common/base/digest.h"
#include "common/base/file_uri.h"
#include "common/base/file_util.h"

namespace orvina {
namespace {

constexpr std::size_t maxStateBytes = 256u << 20;

// The whole field must be a number: "12x" and an empty field fail, and "-5" passes as a time but
// not as the unsigned size.
template <class Number>
bool readNumber(std::string_view text, Number& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

ImportState ImportState::read(const std::string& path) {
    ImportState state;
    auto bytes = readFileIfExists(path, maxStateBytes);
    if (!bytes.ok() || !bytes.value()) return state;
    std::string_view text = *bytes.value();
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Three fields, then the address, which takes the rest of the line.
        std::string_view fields[4];
        // A line with two tabs stops at count 2 and is passed over; with three or more, count
        // becomes 4 and later tabs stay in the address.
        std::size_t count = 0;
        for (; count < 3; ++count) {
            auto tab = line.find('\t');
            if (tab == std::string_view::npos) break;
            fields[count] = line.substr(0, tab);
            line = line.substr(tab + 1);
        }
        if (count == 3) fields[count++] = line;
        SourceFile file;
        if (count != 4 || !readNumber(fields[0], file.size) || !readNumber(fields[1], file.modifiedNs) ||
            !isSha256Hex(fields[2]))
            continue;
        auto source = pathOfFileUri(fields[3]);
        if (!source) continue;
        file.id = std::string(fields[2]);
        // Of two lines for one source the later one wins.
        state.files_[*source] = std::move(file);
    }
    return state;
}

Result<void> ImportState::save(const std::string& path) const {
    std::string text;
    text.reserve(files_.size() * 160);
    for (const auto& [source, file] : files_) {
        text += std::to_string(file.size);
        text += '\t';
        text += std::to_string(file.modifiedNs);
        text += '\t';
        text += file.id;
        text += '\t';
        text += fileUri(source);
        text += '\n';
    }
    return replaceFileAtomically(path, text, ".library-");
}

// The pointer leads into the map and holds until that source is erased.
const SourceFile* ImportState::find(const std::string& source) const {
    auto found = files_.find(source);
    return found == files_.end() ? nullptr : &found->second;
}

// Gives copies, so the caller can erase from the state while going through them.
std::vector<std::string> ImportState::sourcesWithin(const std::string& folder) const {
    std::vector<std::string> sources;
    for (const auto& [source, file] : files_)
        if (source.size() > folder.size() && source.starts_with(folder) && source[folder.size()] == '/')
            sources.push_back(source);
    return sources;
}

bool ImportState::usesId(const std::string& id) const {
    for (const auto& [source, file] : files_)
        if (file.id == id) return true;
    return false;
}

}  // namespace orvina
