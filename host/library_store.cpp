// The library folder and its index: opening it at start, the page's Library
// and Remove, and the find and save that the import builds on.
#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "host/desktop.h"
#include "host/file_util.h"
#include "host/library_store_index.h"

namespace orvina {

namespace {
constexpr const char* indexFileName = "library.json";

// Stored file names are formed from the record only when its id is 64
// lower-case hex digits and its extension names no folder, so that an edited
// library.json cannot make Remove delete a file outside the library.
bool safeFileNames(const Track& track) {
    if (track.ID.size() != 64) return false;
    for (char c : track.ID)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return track.Ext.find('/') == std::string::npos;
}
}  // namespace

void to_json(nlohmann::json& out, const Track& track) {
    out = nlohmann::json::object();
    for (const auto& [key, field] : trackFields(track)) out[std::string(key)] = *field;
}

Result<std::unique_ptr<Desktop>> openLibrary(const std::string& root) {
    auto desktop = std::make_unique<Desktop>();
    desktop->root = root;
    auto folder = makeFolders(root, 0700);
    if (!folder.ok()) return folder.error();
    // A first start has no index yet; nothing is written until the first import.
    auto bytes = readFileIfExists(joinPath(root, indexFileName));
    if (!bytes.ok()) return bytes.error();
    if (!bytes.value().has_value()) return desktop;
    auto tracks = decodeLibraryIndex(*bytes.value());
    if (!tracks.ok()) return wrapError("read music library", tracks.error());
    desktop->tracks = std::move(tracks.value());
    return desktop;
}

std::vector<Track> Desktop::Library() {
    std::shared_lock lock(mu);
    return tracks;
}

int Desktop::find(const std::string& id) const {
    for (std::size_t index = 0; index < tracks.size(); ++index)
        if (tracks[index].ID == id) return static_cast<int>(index);
    return -1;
}

Result<void> Desktop::save(const std::vector<Track>& list) {
    std::string bytes = encodeLibraryIndex(list);
    auto temporary = createTempFile(root, ".library-");
    if (!temporary.ok()) return temporary.error();
    // After a successful rename the name is gone and this removal fails quietly.
    RemoveOnExit removeTemporary(temporary.value().path);
    FileDescriptor file(temporary.value().fd);

    auto written = writeAll(file.get(), bytes.data(), bytes.size());
    // The bytes must be on disk before the rename makes them the index, or a
    // power cut could leave an empty or partly written library.json in place
    // of the old one.
    if (written.ok() && ::fsync(file.get()) != 0) written = systemError("fsync", temporary.value().path, errno);
    auto closed = file.close();
    if (!written.ok()) return written;
    if (!closed.ok()) return closed;

    std::string indexPath = joinPath(root, indexFileName);
    if (::rename(temporary.value().path.c_str(), indexPath.c_str()) != 0)
        return systemError("rename", temporary.value().path, errno);
    // Makes the rename itself durable. The new index is already in place, so a
    // failure here is not reported: an error would make the caller keep a
    // memory list that no longer matches the file.
    (void)syncFolder(root);
    return success();
}

Result<void> Desktop::Remove(const std::string& id) {
    std::unique_lock lock(mu);
    int position = find(id);
    if (position < 0) return success();
    Track removed = tracks[static_cast<std::size_t>(position)];

    std::vector<Track> remaining;
    remaining.reserve(tracks.size() - 1);
    for (std::size_t index = 0; index < tracks.size(); ++index)
        if (static_cast<int>(index) != position) remaining.push_back(tracks[index]);

    auto saved = save(remaining);
    if (!saved.ok()) return saved;
    tracks = std::move(remaining);

    // A track without a cover has no cover file; failures here leave a stray file, nothing worse.
    if (!safeFileNames(removed)) return success();
    ::unlink(joinPath(root, removed.ID + removed.Ext).c_str());
    ::unlink(joinPath(root, removed.ID + ".cover").c_str());
    return success();
}

}  // namespace orvina
