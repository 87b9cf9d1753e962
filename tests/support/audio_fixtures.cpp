/*
 * Runs a Python script to make audio files with a JSON manifest in a folder beside the test
 * executable, then gives the suites paths into that folder and the manifest as a list. Both go
 * through audioFixtureFolder(), whose first successful call in a process settles the folder name
 * for later calls. Processes share the folder itself: a file lock admits one generator at a time,
 * and fixtures.json inside marks the folder as complete. The temporary folder and the file helpers
 * need none of this.
 */
#include "tests/support/audio_fixtures.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>

#include <nlohmann/json.hpp>


namespace orvina::importtest {
namespace {

namespace fs = std::filesystem;

// The build gives the tests' source folder; __FILE__ may be relative to the
// folder the suite was compiled in, which is not where it always runs.
std::string scriptPath() { return (fs::path(ORVINA_TESTS_SOURCE_DIR) / "fixtures" / "make_audio_fixtures.py").string(); }

std::string generate() {
    std::string script = scriptPath();
    std::string content = readFile(script);
    if (content.empty()) throw std::runtime_error("fixture script not found: " + script);
    // Beside the executable, so each build directory keeps its own copy and a
    // changed script gives a new folder.
    fs::path base = fs::canonical("/proc/self/exe").parent_path();
    std::string folder = (base / ("audio-fixtures-" + std::to_string(std::hash<std::string>{}(content)))).string();
    if (fs::exists(folder + "/fixtures.json")) return folder;

    // Suites run in parallel under ctest: one generates, the others wait on the lock.
    std::string lockPath = (base / "audio-fixtures.lock").string();
    // The lock is an flock on the open descriptor, so it also goes when the process dies.
    // O_CLOEXEC keeps the script's process from inheriting it.
    int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + lockPath);
    // Checked again under the lock, because a suite that waited here usually finds the folder
    // already made by the one before it.
    if (!fs::exists(folder + "/fixtures.json")) {
        std::string staging = folder + ".partial";
        fs::remove_all(staging);
        std::string command = "/usr/bin/python3 '" + script + "' '" + staging + "'";
        int status = std::system(command.c_str());
        if (status != 0 || !fs::exists(staging + "/fixtures.json")) {
            ::close(lock);
            throw std::runtime_error("fixture script failed: " + command);
        }
        // A folder without its manifest would make the rename fail if it held anything. Renaming a
        // finished staging folder means the unlocked check above never meets a half-filled one.
        fs::remove_all(folder);
        fs::rename(staging, folder);
    }
    ::close(lock);
    return folder;
}

}  // namespace

const std::string& audioFixtureFolder() {
    // Initialised once even with several threads; if generate() throws, the next call tries again.
    static const std::string folder = generate();
    return folder;
}

std::string fixturePath(const std::string& name) { return audioFixtureFolder() + "/" + name; }

std::vector<AudioFixture> audioFixtures() {
    auto manifest = nlohmann::json::parse(readFile(fixturePath("fixtures.json")));
    std::vector<AudioFixture> fixtures;
    for (const auto& entry : manifest.at("files")) {
        // A missing key throws, except "cover", which becomes empty text.
        fixtures.push_back(AudioFixture{entry.at("file"), entry.at("title"), entry.at("artist"), entry.at("album"),
                                        entry.at("art"), entry.value("cover", std::string())});
    }
    return fixtures;
}

TemporaryFolder::TemporaryFolder() {
    // mkdtemp writes the chosen name over the X's, so the string must be modifiable.
    std::string pattern = (fs::temp_directory_path() / "orvina-import-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    // Gives back rights a test may have taken from the folder, which would otherwise block the
    // removal. The error_code overloads keep file system errors from throwing out of the
    // destructor.
    fs::permissions(path_, fs::perms::owner_all, ignored);
    fs::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, which generate() takes as a missing
    // script.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> namesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
}

double ffprobeMilliseconds(const std::string& path) {
    std::string command = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    char line[64] = {0};
    bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    // ffprobe prints seconds, so "2.5" becomes 2500.
    return read ? std::atof(line) * 1000 : -1;
}

}  // namespace orvina::importtest
