/*
 * Finds one picture for the folder a song lies in. A lookup lists the folder once, ranks the names
 * that match the preferred list, then tries them best first until one is accepted; a lone picture
 * of another name is tried only when nothing matched. Refused candidates are collected with their
 * reasons in the same result as the picture. FolderPictures puts a one-folder memory in front of
 * this, so songs should come grouped by folder to gain from it.
 */
#include "host/import/folder_picture.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "common/base/exact_read.h"
#include "common/base/file_util.h"
#include "common/base/text.h"
#include "host/import/import_names.h"
#include "host/import/path_kind.h"
#include "host/tags/cover_check.h"

namespace orvina {
namespace {

constexpr std::array<std::string_view, 6> pictureNames = {"cover", "folder", "front", "album", "albumart", ".folder"};
constexpr std::array<std::string_view, 3> pictureExtensions = {".jpg", ".jpeg", ".png"};
// A folder is read no further than this many entries: a huge folder of
// files is no album, and reading it whole for each of its songs' folders
// would cost more than the picture is worth.
constexpr std::size_t maxEntriesRead = 100'000;

// Where a name stands among the preferred ones (stem first, then
// extension), or -1.
int preference(std::string_view name) {
    std::string lower = lowerAscii(name);
    std::string_view extension = pathExtension(lower);
    auto ext = std::find(pictureExtensions.begin(), pictureExtensions.end(), extension);
    if (ext == pictureExtensions.end()) return -1;
    std::string_view stem = std::string_view(lower).substr(0, lower.size() - extension.size());
    auto named = std::find(pictureNames.begin(), pictureNames.end(), stem);
    if (named == pictureNames.end()) return -1;
    // The stem outweighs the extension: "folder.png" gives 1 * 3 + 2 = 5, ahead of "front.jpg"
    // with 2 * 3 + 0 = 6. A new entry in either list shifts these ranks, but they are compared
    // only within one lookup.
    return static_cast<int>((named - pictureNames.begin()) * pictureExtensions.size() + (ext - pictureExtensions.begin()));
}

// Reads a candidate: a regular file (never through a link) of at most the
// cover limit that checkCover accepts.
bool take(int folderFd, const std::string& name, const std::string& folderPath, FolderPicture& picture) {
    const std::string path = joinPath(folderPath, name);
    // O_NOFOLLOW makes a link fail to open, and O_NONBLOCK keeps a pipe with a picture's name from
    // holding up the import until a writer appears; fstat then refuses the pipe.
    FileDescriptor file(::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        picture.refusals.push_back({path, "not a regular file that can be read"});
        return false;
    }
    if (static_cast<std::uint64_t>(info.st_size) > coverByteLimit) {
        picture.refusals.push_back({path, "the picture is larger than 6 MiB"});
        return false;
    }
    std::string bytes = readAt(file.get(), 0, static_cast<std::size_t>(info.st_size));
    CoverVerdict verdict = checkCover(bytes);
    if (verdict.type.empty()) {
        picture.refusals.push_back({path, verdict.refusal.empty() ? "the file is empty" : verdict.refusal});
        return false;
    }
    // The picture's fields are set only once every check has passed, so a refused candidate leaves
    // nothing behind but its refusal.
    picture.bytes = std::move(bytes);
    picture.type = std::move(verdict.type);
    picture.path = path;
    return true;
}

// The folder part of a path as text: "a/b.mp3" gives "a", "/b.mp3" gives "/", and a bare "b.mp3"
// gives ".", so the result can always be passed to open().
std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

FolderPicture findFolderPicture(int folderFd, const std::string& folderPath) {
    FolderPicture picture;
    // A descriptor of its own: the walk reads the folder through `folderFd`.
    int own = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Opening "." anew gives a separate read position; dup() would share the caller's, and reading
    // here would move its walk along.
    if (own < 0) return picture;
    DIR* directory = ::fdopendir(own);
    if (!directory) {
        ::close(own);
        // fdopendir takes over the descriptor only when it succeeds, so it is closed by hand here
        // and by closedir otherwise.
        return picture;
    }
    std::vector<std::pair<int, std::string>> named;
    std::vector<std::string> others;
    std::size_t read = 0;
    while (const dirent* entry = ::readdir(directory)) {
        if (++read > maxEntriesRead) break;
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (int rank = preference(name); rank >= 0) {
            named.emplace_back(rank, std::string(name));
        } else if (name[0] != '.' && pathKind(name) == PathKind::picture && others.size() < 2) {
            // Two names are enough to know that the picture is not the only one, so no more are
            // kept.
            others.emplace_back(name);
        }
    }
    const int descriptor = ::dirfd(directory);
    // Equal ranks, such as "Cover.jpg" and "cover.jpg", fall back to byte order, so the choice
    // does not hang on the order readdir gives.
    std::sort(named.begin(), named.end());
    bool found = false;
    for (const auto& [rank, name] : named)
        if ((found = take(descriptor, name, folderPath, picture))) break;
    if (!found && named.empty() && others.size() == 1) take(descriptor, others.front(), folderPath, picture);
    ::closedir(directory);
    return picture;
}

const FolderPicture& FolderPictures::pictureFor(int folderFd, const std::string& songPath) {
    std::string folder = parentOf(songPath);
    // An empty answer is remembered too, so a folder without a picture is not searched again for
    // each song. The reference returned is to the one kept picture, which the next call for
    // another folder overwrites.
    if (known_ && folder == folder_) return picture_;
    known_ = true;
    folder_ = folder;
    if (folderFd >= 0) {
        picture_ = findFolderPicture(folderFd, folder);
    } else {
        FileDescriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        picture_ = opened.get() >= 0 ? findFolderPicture(opened.get(), folder) : FolderPicture{};
    }
    return picture_;
}

}  // namespace orvina
