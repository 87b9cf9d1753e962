/*
 * Works out the folders for settings, state, web data and the web extension from environment
 * variables, build-time settings and the program's own location. The XDG variables count only when
 * they hold an absolute path; otherwise a folder below $HOME is used. Without $HOME the state and
 * web folders fall back to /tmp, while the configuration folder, and the library folder built on
 * it, answer with an error.
 */
#include "host/app/app_paths.h"

#include <cstdlib>
#include <filesystem>
#include <vector>
#include <system_error>

namespace orvina {

namespace {
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A relative value counts as unset: with XDG_STATE_HOME=state and HOME=/home/me the result is
// /home/me/.local/state, and with HOME empty as well it is /tmp/.local/state.
std::string xdgFolder(const char* variable, const char* homeRelative) {
    std::string folder = environment(variable);
    if (!folder.empty() && folder.front() == '/') return folder;
    std::string home = environment("HOME");
    if (home.empty()) home = "/tmp";
    return home + "/" + homeRelative;
}
}  // namespace

Result<std::string> userConfigFolder() {
    std::string folder = environment("XDG_CONFIG_HOME");
    if (!folder.empty() && folder.front() == '/') return folder;
    std::string home = environment("HOME");
    if (home.empty()) return makeError("neither $XDG_CONFIG_HOME nor $HOME are defined");
    return home + "/.config";
}

Result<std::string> libraryFolder() {
    std::string override = ORVINA_LIBRARY_ROOT;
    if (!override.empty()) return override;
    auto config = userConfigFolder();
    if (!config.ok()) return config.error();
    return config.value() + "/Orvina Music";
}

std::string stateFolder() { return xdgFolder("XDG_STATE_HOME", ".local/state") + "/orvina"; }

std::string webDataFolder() { return xdgFolder("XDG_DATA_HOME", ".local/share") + "/orvina/web"; }
std::string webCacheFolder() { return xdgFolder("XDG_CACHE_HOME", ".cache") + "/orvina/web"; }

namespace {

// If the link to the running binary cannot be read there are no candidates: webExtensionsFolder
// then gives empty text and webExtensionsPlaces its general wording.
std::vector<std::filesystem::path> webExtensionsCandidates() {
    std::error_code error;
    std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    std::filesystem::path folder = binary.parent_path();
    return {folder / "web-extensions", folder / ORVINA_WEB_EXTENSIONS_FROM_BINARY};
}

}  // namespace

std::string webExtensionsFolder() {
    std::error_code error;
    for (const std::filesystem::path& candidate : webExtensionsCandidates()) {
        // With an error code passed in, a folder that is missing or cannot be examined gives false
        // instead of an exception, and the next candidate is tried.
        if (std::filesystem::is_directory(candidate, error)) return candidate.lexically_normal().string();
    }
    return "";
}

std::string webExtensionsPlaces() {
    std::string places;
    for (const std::filesystem::path& candidate : webExtensionsCandidates())
        places += (places.empty() ? "" : " and ") + candidate.lexically_normal().string();
    return places.empty() ? "beside the program" : places;
}

}  // namespace orvina
