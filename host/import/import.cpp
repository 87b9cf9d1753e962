#include "host/import/import.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/base/atomic_file.h"
#include "host/base/file_util.h"
#include "host/import/image_sniff.h"
#include "host/import/import_copy.h"
#include "host/import/import_names.h"
#include "host/import/tag_reader.h"
#include "host/library/media_types.h"

namespace orvina {
namespace {

constexpr std::uint64_t maxAudioBytes = 786'432'000;  // 750 MiB
constexpr std::size_t maxCoverBytes = 6'291'456;      // 6 MiB

bool isAcceptedCoverType(std::string_view type) {
    return type == "image/jpeg" || type == "image/png" || type == "image/gif" || type == "image/webp";
}

}  // namespace

void to_json(nlohmann::json& out, const ImportResult& result) {
    out = nlohmann::json::object({{"added", result.Added}, {"duplicate", result.Duplicate}, {"failed", result.Failed}});
}

Result<ImportResult> importFromDialog(LibraryFolder& library, std::mutex& importMu, shell::Context* window) {
    std::lock_guard importLock(importMu);
    if (!window) return makeError("the application window is not ready");
    auto picked = window->openFiles("Add music to Orvina", {{"Audio files", "*.mp3;*.m4a;*.wav;*.flac;*.ogg;*.aac"}});
    if (!picked.ok()) return picked.error();

    ImportResult result;
    for (const auto& path : picked.value()) {
        auto added = importFile(library, path);
        if (!added.ok()) ++result.Failed;  // the reason is not shown to the user
        else if (added.value()) ++result.Added;
        else ++result.Duplicate;
    }
    return result;
}

Result<bool> importFile(LibraryFolder& library, const std::string& path) {
    std::string_view writtenExtension = pathExtension(path);
    std::string extension = lowerAscii(writtenExtension);
    if (mediaTypeForExtension(extension).empty()) return makeError("unsupported audio type");

    // O_NONBLOCK so that a picked FIFO fails the checks below instead of
    // waiting for a writer forever with the import lock held; it has no
    // effect on regular files.
    int sourceFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (sourceFd < 0) return systemError("open", path, errno);
    // Declared first so that it is closed last, after the temporary file is
    // removed and the library lock released.
    FileDescriptor source(sourceFd);

    struct stat info {};
    if (::fstat(source.get(), &info) != 0) return systemError("stat", path, errno);
    if (!S_ISREG(info.st_mode) || info.st_size <= 0 || static_cast<std::uint64_t>(info.st_size) > maxAudioBytes)
        return makeError("file must be a regular audio file under 750 MiB");

    auto temp = AtomicFile::create(library.root, ".import-");
    if (!temp.ok()) return temp.error();
    AtomicFile& audio = temp.value();

    // One pass copies and hashes; one byte past the limit is read so that a
    // file that grew since the check above is caught.
    auto copied = copyAndHash(source.get(), audio.fd(), maxAudioBytes + 1);
    // The index is flushed to disk when it is saved; the audio it will name
    // must be there first, or a power cut could leave a listed track whose
    // file is empty. Done here, before any lock is taken.
    if (!copied.ok() || !audio.finish().ok() || copied.value().bytesCopied == 0 ||
        copied.value().bytesCopied > maxAudioBytes)
        return makeError("could not save the audio file");
    const std::string id = copied.value().digestHex;

    if (findTrack(library, id) >= 0) return false;

    Track track;
    track.ID = id;
    track.Title = validUtf8(titleFromPath(path, writtenExtension));
    track.Ext = extension;

    // Tags are optional: a file whose tags cannot be read keeps its file-name title.
    std::string coverBytes;
    if (::lseek(source.get(), 0, SEEK_SET) == 0) {
        auto tags = readTags(source.get(), maxCoverBytes);
        if (tags.ok()) {
            std::string title = trimSpace(tags.value().title);
            if (!title.empty()) track.Title = std::move(title);
            track.Artist = trimSpace(tags.value().artist);
            track.Album = trimSpace(tags.value().album);
            std::string& picture = tags.value().picture;
            std::string_view type = sniffImageType(picture);
            if (!picture.empty() && picture.size() <= maxCoverBytes && isAcceptedCoverType(type)) {
                track.Art = std::string(type);
                coverBytes = std::move(picture);
            }
        }
    }

    // Held until the end: a rollback below must not delete a file that a
    // concurrent import of the same content has put in place meanwhile.
    LibraryChange change(library);
    // Someone may have added the same content while the lock was free.
    if (change.find(id) >= 0) return false;

    const std::string audioPath = joinPath(library.root, id + extension);
    auto moved = audio.moveTo(audioPath);
    if (!moved.ok()) return moved.error();

    // Written whole through a temporary file, so that an old file of that name
    // (left behind by a removal whose deletion failed) is replaced with our
    // mode and never written through.
    const std::string coverPath = joinPath(library.root, id + ".cover");
    if (!track.Art.empty()) {
        auto written = replaceFileAtomically(coverPath, coverBytes, ".import-");
        if (!written.ok()) {
            track.Art.clear();
            ::unlink(coverPath.c_str());
        }
        coverBytes = std::string();
    }

    std::vector<Track> list = change.tracks();
    list.push_back(track);
    auto saved = change.replace(std::move(list));
    if (!saved.ok()) {
        ::unlink(audioPath.c_str());
        ::unlink(coverPath.c_str());
        return saved.error();
    }
    return true;
}

}  // namespace orvina
