// Importing audio files into the library: the Import method with its open
// dialog, and importFile, which copies one file under the SHA-256 digest of
// its bytes, reads its tags and cover, and appends it to the index.
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <shared_mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "host/desktop.h"
#include "host/file_util.h"
#include "host/image_sniff.h"
#include "host/import_copy.h"
#include "host/import_names.h"
#include "host/media_types.h"
#include "host/tag_reader.h"

namespace orvina {
namespace {

constexpr std::uint64_t maxAudioBytes = 786'432'000;  // 750 MiB
constexpr std::size_t maxCoverBytes = 6'291'456;      // 6 MiB

bool isAcceptedCoverType(std::string_view type) {
    return type == "image/jpeg" || type == "image/png" || type == "image/gif" || type == "image/webp";
}

// Writes the cover through a temporary file and one rename, so that an old
// file of that name (left behind by a removal whose deletion failed) is
// replaced whole, with our mode, and never written through.
Result<void> writeCover(const std::string& root, const std::string& coverPath, const std::string& bytes) {
    auto temp = createTempFile(root, ".import-");
    if (!temp.ok()) return temp.error();
    RemoveOnExit removeTemp(temp.value().path);
    FileDescriptor file(temp.value().fd);
    auto written = writeAll(file.get(), bytes.data(), bytes.size());
    if (written.ok() && ::fsync(file.get()) != 0) written = systemError(errno);
    auto closed = file.close();
    if (!written.ok()) return written.error();
    if (!closed.ok()) return closed.error();
    if (::rename(temp.value().path.c_str(), coverPath.c_str()) != 0) return systemError("rename", coverPath, errno);
    return success();
}

}  // namespace

void to_json(nlohmann::json& out, const ImportResult& result) {
    out = nlohmann::json::object({{"added", result.Added}, {"duplicate", result.Duplicate}, {"failed", result.Failed}});
}

Result<ImportResult> Desktop::Import() {
    std::lock_guard importLock(importMu);
    shell::Context* context = ctx.load();
    if (!context) return makeError("the application window is not ready");
    auto picked = context->openFiles("Add music to Orvina", {{"Audio files", "*.mp3;*.m4a;*.wav;*.flac;*.ogg;*.aac"}});
    if (!picked.ok()) return picked.error();

    ImportResult result;
    for (const auto& path : picked.value()) {
        auto added = importFile(path);
        if (!added.ok()) ++result.Failed;  // the reason is not shown to the user
        else if (added.value()) ++result.Added;
        else ++result.Duplicate;
    }
    return result;
}

Result<bool> Desktop::importFile(const std::string& path) {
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

    auto temp = createTempFile(root, ".import-");
    if (!temp.ok()) return temp.error();
    const std::string tempPath = temp.value().path;
    RemoveOnExit removeTemp(tempPath);
    std::unique_lock<std::shared_mutex> writeLock(mu, std::defer_lock);

    // One pass copies and hashes; one byte past the limit is read so that a
    // file that grew since the check above is caught.
    FileDescriptor destination(temp.value().fd);
    auto copied = copyAndHash(source.get(), destination.get(), maxAudioBytes + 1);
    // The index is flushed to disk when it is saved; the audio it will name
    // must be there first, or a power cut could leave a listed track whose
    // file is empty. Done here, before any lock is taken.
    bool flushed = copied.ok() && ::fsync(destination.get()) == 0;
    auto closed = destination.close();
    if (!copied.ok() || !flushed || !closed.ok() || copied.value().bytesCopied == 0 ||
        copied.value().bytesCopied > maxAudioBytes)
        return makeError("could not save the audio file");
    const std::string id = copied.value().digestHex;

    {
        std::shared_lock readLock(mu);
        if (find(id) >= 0) return false;
    }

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

    writeLock.lock();
    // Someone may have added the same content while the lock was free.
    if (find(id) >= 0) return false;

    const std::string audioPath = joinPath(root, id + extension);
    if (::rename(tempPath.c_str(), audioPath.c_str()) != 0) return systemError("rename", audioPath, errno);

    const std::string coverPath = joinPath(root, id + ".cover");
    if (!track.Art.empty()) {
        auto written = writeCover(root, coverPath, coverBytes);
        if (!written.ok()) {
            track.Art.clear();
            ::unlink(coverPath.c_str());
        }
        coverBytes = std::string();
    }

    std::vector<Track> list = tracks;
    list.push_back(track);
    auto saved = save(list);
    if (!saved.ok()) {
        ::unlink(audioPath.c_str());
        ::unlink(coverPath.c_str());
        return saved.error();
    }
    tracks = std::move(list);
    return true;
}

}  // namespace orvina
