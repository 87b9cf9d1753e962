/*
 * Reads, writes and checks the list of music folders, and finds the desktop's own one. Reading
 * drops unusable entries and keeps the rest, while checkNewMusicFolder gives a reason for each
 * refusal. That check changes nothing: the path it returns is for the caller to add and save.
 * Overlap is judged on real paths, but the path returned is the one given, made absolute.
 */
#include "host/music_folders/folder_settings.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "common/base/atomic_file.h"
#include "common/base/file_uri.h"
#include "common/base/file_util.h"
#include "common/base/json_input.h"

namespace orvina {
namespace {

constexpr JsonInputLimits settingsLimits{1 << 20, 4};
// Applies both ways: usable entries past the 64th in the file are dropped, and adding a 65th is
// refused.
constexpr std::size_t maxFolders = 64;

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether `inner` is `outer` or lies below it.
bool within(const std::string& inner, const std::string& outer) {
    // The root needs its own case: "/home" starts with "/", but its character 1 is 'h', so the
    // slash test below would fail.
    if (outer == "/") return true;
    // The slash test keeps siblings apart: "/home/me/Music2" starts with "/home/me/Music", but its
    // character 14 is '2'.
    return inner == outer || (inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/');
}

// Resolves links, so that two spellings of one folder compare equal. A path that cannot be
// resolved, such as a missing folder's, comes back as it was.
std::string realPathOf(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return path;
    std::string real = resolved;
    std::free(resolved);
    return real;
}

}  // namespace

MusicFolderSettings readMusicFolderSettings(const std::string& path) {
    MusicFolderSettings settings;
    auto bytes = readFileIfExists(path, settingsLimits.maxBytes);
    if (!bytes.ok() || !bytes.value()) return settings;
    auto parsed = parseJsonInput(*bytes.value(), settingsLimits);
    if (!parsed.ok() || !parsed.value().is_object()) return settings;
    const auto& value = parsed.value();
    if (auto folders = value.find("folders"); folders != value.end() && folders->is_array()) {
        for (const auto& folder : *folders) {
            if (settings.folders.size() >= maxFolders) break;
            if (folder.is_string() && folder.get_ref<const std::string&>().starts_with('/'))
                settings.folders.push_back(absolutePath(folder.get<std::string>(), "/"));
        }
    }
    if (auto remove = value.find("removeDeleted"); remove != value.end() && remove->is_boolean())
        settings.removeDeleted = remove->get<bool>();
    return settings;
}

Result<void> saveMusicFolderSettings(const std::string& path, const MusicFolderSettings& settings) {
    // The replace handler writes U+FFFD for bytes that are not UTF-8, which a Linux path may hold;
    // the default handler would throw.
    nlohmann::json value = {{"folders", settings.folders}, {"removeDeleted", settings.removeDeleted}};
    return replaceFileAtomically(path, value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
                                 ".library-");
}

Result<std::string> checkNewMusicFolder(const MusicFolderSettings& settings, const std::string& folder,
                                        const std::string& libraryRoot) {
    if (!folder.starts_with('/')) return makeError("add music folder: give the folder's whole path");
    std::string path = absolutePath(folder, "/");
    if (!isFolder(path)) return makeError("add music folder: " + path + " is not a folder");
    if (settings.folders.size() >= maxFolders) return makeError("add music folder: there are too many music folders");
    const std::string real = realPathOf(path);
    const std::string library = realPathOf(libraryRoot);
    if (within(real, library) || within(library, real))
        return makeError("add music folder: Orvina's own library folder cannot be a music folder");
    for (const auto& known : settings.folders) {
        const std::string knownReal = realPathOf(known);
        // Tested before the overlap, since within is also true for equal paths.
        if (real == knownReal) return makeError("add music folder: " + path + " is a music folder already");
        if (within(real, knownReal) || within(knownReal, real))
            return makeError("add music folder: " + path + " is inside " + known + ", or holds it");
    }
    return path;
}

std::string desktopMusicFolder() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') config = xdg;
    else config = std::string(home) + "/.config";
    std::string folder = std::string(home) + "/Music";
    // user-dirs.dirs lines read XDG_MUSIC_DIR="$HOME/Music" or an absolute path.
    std::ifstream dirs(config + "/user-dirs.dirs");
    std::string line;
    // Without the file the loop body never runs and ~/Music stands; of several usable lines the
    // last one wins.
    while (std::getline(dirs, line)) {
        const std::string key = "XDG_MUSIC_DIR=\"";
        if (!line.starts_with(key) || !line.ends_with('"')) continue;
        // The key is 15 characters long, so a 27-character line holding "$HOME/Music" keeps 27 -
        // 15 - 1 = 11 of them.
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.starts_with("$HOME")) value = std::string(home) + value.substr(5);
        if (value.starts_with('/')) folder = value;
    }
    folder = absolutePath(folder, "/");
    return isFolder(folder) ? folder : std::string();
}

}  // namespace orvina
