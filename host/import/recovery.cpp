/*
 * Has recoverLibraryFiles fold the journal and clear leftovers, then runs each orphaned audio file
 * through adopt, which hashes it again and builds a record, deletes the file or leaves it. The
 * records are added in one change and folded into the index at once. An error in a later step
 * returns no report, even if files were already deleted.
 */
#include "host/import/recovery.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/base/atomic_file.h"
#include "common/base/file_util.h"
#include "host/import/import_copy.h"
#include "host/tags/track_tags.h"

namespace orvina {
namespace {

constexpr std::uint64_t maxAudioBytes = 786'432'000;

enum class Adoption { adopted, discarded, leftAlone };

// An orphan's record, from its tags, as an import would have made it; its
// picked name is gone, so without a tag title the stored name stands in.
Adoption adopt(const std::string& root, const std::string& name, std::vector<Track>& adopted) {
    const std::string path = joinPath(root, name);
    // O_NOFOLLOW refuses a link and O_NONBLOCK keeps a pipe under such a name from stalling the
    // start; the S_ISREG test then turns it away.
    FileDescriptor source(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (source.get() < 0 || ::fstat(source.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
        static_cast<std::uint64_t>(info.st_size) > maxAudioBytes)
        return Adoption::leftAlone;
    auto digest = copyAndHash(source.get(), -1, maxAudioBytes);
    // A failed read proves nothing about the bytes, so the file is kept; only a completed hash
    // that differs from the name deletes it.
    if (!digest.ok()) return Adoption::leftAlone;
    const std::string id = name.substr(0, 64);
    if (digest.value().digestHex != id) {
        ::unlink(path.c_str());
        return Adoption::discarded;
    }

    Track track{id, id, "", "", name.substr(64), ""};
    if (auto tags = readTrackTags(source.get())) {
        if (!tags->title.empty()) track.Title = std::move(tags->title);
        track.Artist = std::move(tags->artist);
        track.Album = std::move(tags->album);
        // Art is set only once the cover file is written, so a failed write leaves a record
        // without a cover. The flush is left to recoverLibrary.
        if (!tags->coverType.empty() &&
            replaceFileAtomically(joinPath(root, id + ".cover"), tags->cover, ".import-", Flush::byCaller).ok())
            track.Art = std::move(tags->coverType);
    }
    adopted.push_back(std::move(track));
    return Adoption::adopted;
}

}  // namespace

Result<RecoveryReport> recoverLibrary(LibraryFolder& library) {
    auto leftovers = recoverLibraryFiles(library);
    if (!leftovers.ok()) return leftovers.error();
    RecoveryReport report;
    report.temporariesRemoved = leftovers.value().temporariesRemoved;
    if (leftovers.value().orphans.empty()) return report;

    std::vector<Track> adopted;
    for (const auto& name : leftovers.value().orphans) {
        switch (adopt(library.root, name, adopted)) {
            case Adoption::adopted: ++report.adopted; break;
            case Adoption::discarded: ++report.discarded; break;
            case Adoption::leftAlone: break;
        }
    }
    if (adopted.empty()) return report;
    // The covers just written reach the disk before the index names them.
    auto synced = syncFileSystem(library.root);
    if (!synced.ok()) return synced.error();
    // Taken only now, so that the slow hashing and tag reading above run without holding the
    // library's lock.
    LibraryChange change(library);
    auto added = change.add(std::move(adopted));
    if (!added.ok()) return added.error();
    // The add may have reached only the journal; folding writes it into library.json.
    auto folded = change.fold();
    if (!folded.ok()) return folded.error();
    return report;
}

}  // namespace orvina
