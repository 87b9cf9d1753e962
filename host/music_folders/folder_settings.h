// The music folders the listener chose and whether a song goes when its
// file is deleted from one: "music-folders.json" in the library folder,
// {"folders": ["/home/me/Music"], "removeDeleted": false}.
#pragma once

#include <string>
#include <vector>

#include "common/base/result.h"

namespace orvina {

inline constexpr const char* musicFoldersFileName = "music-folders.json";

struct MusicFolderSettings {
    std::vector<std::string> folders;  // absolute paths, none inside another
    bool removeDeleted = false;        // "Remove songs whose file was deleted"
    bool operator==(const MusicFolderSettings&) const = default;
};

// What the file says; a missing, unreadable or malformed file is no folders.
MusicFolderSettings readMusicFolderSettings(const std::string& path);
Result<void> saveMusicFolderSettings(const std::string& path, const MusicFolderSettings& settings);

// Whether `folder` may join `settings`: an existing folder given by an
// absolute path, not the library's own folder nor one holding it or held by
// it, not already a music folder nor inside or around one. Gives the path as
// it will be kept (without a final "/").
Result<std::string> checkNewMusicFolder(const MusicFolderSettings& settings, const std::string& folder,
                                        const std::string& libraryRoot);

// The desktop's own music folder (XDG_MUSIC_DIR in user-dirs.dirs, else
// ~/Music) when it exists; empty otherwise.
std::string desktopMusicFolder();

}  // namespace orvina
