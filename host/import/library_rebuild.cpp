#include "host/import/library_rebuild.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "common/base/file_util.h"
#include "common/base/set_aside.h"
#include "host/library/library_journal.h"
#include "host/tags/image_sniff.h"

namespace orvina {

namespace {

constexpr const char* indexFileName = "library.json";
// Enough of a cover for its type.
constexpr std::size_t coverSniffBytes = 64;

struct StoredFile {
    std::string id;
    std::string ext;
    struct timespec modified {};
    std::string name;
};

// The stored audio files of the folder, oldest first: a file is written
// once, when its song is imported, so their times keep the import order.
Result<std::vector<StoredFile>> storedFiles(const std::string& root) {
    DIR* directory = ::opendir(root.c_str());
    if (!directory) return systemError("open", root, errno);
    std::vector<StoredFile> files;
    while (const dirent* entry = ::readdir(directory)) {
        auto id = storedAudioFileId(entry->d_name);
        struct stat info {};
        if (!id || ::fstatat(::dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode))
            continue;
        std::string name = entry->d_name;
        files.push_back({*id, name.substr(64), info.st_mtim, name});
    }
    ::closedir(directory);
    std::sort(files.begin(), files.end(), [](const StoredFile& a, const StoredFile& b) {
        if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec < b.modified.tv_sec;
        if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec < b.modified.tv_nsec;
        return a.name < b.name;
    });
    return files;
}

// The cover's type as a track records it, from the cover file's first
// bytes; empty when there is none or it is no picture a track may have.
std::string coverTypeOf(const std::string& root, const std::string& id) {
    FileDescriptor file(::open(joinPath(root, id + ".cover").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    char bytes[coverSniffBytes];
    ssize_t count = ::read(file.get(), bytes, sizeof bytes);
    if (count <= 0) return {};
    std::string_view type = sniffImageType(std::string_view(bytes, static_cast<std::size_t>(count)));
    if (type == "image/jpeg" || type == "image/png" || type == "image/gif" || type == "image/webp")
        return std::string(type);
    return {};
}

// The list from the stored files, each with the journal's record where it
// has one; the others get their id as title and are to be read again.
std::vector<Track> rebuiltList(const std::string& root, const std::vector<StoredFile>& files,
                               const std::vector<JournalRecord>& records, std::vector<std::string>& tagsUnread) {
    // The last word of the journal on each id: its record, or its removal.
    std::unordered_map<std::string, std::optional<Track>> journaled;
    for (const auto& record : records) {
        if (record.kind == JournalRecord::Kind::add)
            journaled[record.track.ID] = record.track;
        else
            journaled[record.id] = std::nullopt;
    }
    std::vector<Track> list;
    std::unordered_set<std::string> listed;
    for (const auto& file : files) {
        if (!listed.insert(file.id).second) continue;
        auto known = journaled.find(file.id);
        if (known != journaled.end() && !known->second) {
            // Removed by the listener; its files were about to go.
            ::unlink(joinPath(root, file.name).c_str());
            ::unlink(joinPath(root, file.id + ".cover").c_str());
            continue;
        }
        std::string coverType = coverTypeOf(root, file.id);
        if (known != journaled.end()) {
            Track track = *known->second;
            track.ID = file.id;
            track.Ext = file.ext;
            if (track.Art != coverType) track.Art = coverType;
            list.push_back(std::move(track));
            continue;
        }
        list.push_back(Track{file.id, file.id, "", "", file.ext, std::move(coverType)});
        tagsUnread.push_back(file.id);
    }
    return list;
}

}  // namespace

std::string LibraryRebuild::notice() const {
    auto fileName = [](const std::string& path) { return path.substr(path.find_last_of('/') + 1); };
    if (onlyJournal) {
        return "The record of your latest import was damaged, so it was set aside as “" + fileName(journalSetAside) +
               "”; its songs are listed again from their files.";
    }
    std::string count = songs == 1 ? "1 song" : std::to_string(songs) + " songs";
    std::string text = "Your library’s list was damaged, so it was set aside";
    if (!setAside.empty()) text += " as “" + fileName(setAside) + "”";
    text += " and made again from your music files: " + count + ".";
    if (!tagsUnread.empty()) text += " Their titles and covers are being read again from their tags.";
    return text;
}

Result<OpenedFolder> openLibraryOrRebuild(const std::string& root) {
    auto opened = openLibrary(root);
    if (opened.ok()) return OpenedFolder{std::move(opened.value()), std::nullopt};
    // A folder that cannot be made, or is none, stops the start with the open's words.
    struct stat folder {};
    if (!makeFolders(root, 0700).ok() || ::stat(root.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        return opened.error();

    LibraryRebuild rebuild;
    rebuild.cause = opened.error().message;
    auto records = readJournalWhateverItsBase(root);
    if (!records.ok()) {
        // A journal that cannot be read at all holds nothing to keep: it is
        // set aside, and the index may be fine without it. The songs it
        // listed are on disk, where the clean-up finds them again.
        auto journalAside = setAsideAsBroken(joinPath(root, journalFileName));
        if (!journalAside.ok()) return wrapError("rebuild the music library", journalAside.error());
        rebuild.journalSetAside = journalAside.value();
        records = std::vector<JournalRecord>{};
        if (auto again = openLibrary(root); again.ok()) {
            rebuild.onlyJournal = true;
            rebuild.songs = libraryTrackIds(*again.value(), 0, 0).listed;
            return OpenedFolder{std::move(again.value()), std::move(rebuild)};
        }
    }
    auto aside = setAsideAsBroken(joinPath(root, indexFileName));
    if (!aside.ok()) return wrapError("rebuild the music library", aside.error());
    rebuild.setAside = aside.value();
    auto files = storedFiles(root);
    if (!files.ok()) return wrapError("rebuild the music library", files.error());
    std::vector<Track> list = rebuiltList(root, files.value(), records.value(), rebuild.tagsUnread);
    auto saved = saveLibraryIndex(root, list);
    if (!saved.ok()) return wrapError("rebuild the music library", saved.error());
    // Its records are in the new index now.
    ::unlink(joinPath(root, journalFileName).c_str());

    auto reopened = openLibrary(root);
    if (!reopened.ok()) return reopened.error();
    rebuild.songs = list.size();
    return OpenedFolder{std::move(reopened.value()), std::move(rebuild)};
}

}  // namespace orvina
