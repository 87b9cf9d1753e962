// Shared pieces of the import suites: generated audio fixtures, temporary
// folders and small file helpers.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace orvina::importtest {

// One generated file and what an import should make of it (see
// tests/fixtures/make_audio_fixtures.py).
struct AudioFixture {
    std::string file;   // name inside audioFixtureFolder()
    std::string title;  // title, artist and album after trimming
    std::string artist;
    std::string album;
    std::string art;    // accepted cover type, or empty
    std::string cover;  // name of the file holding the cover's exact bytes, or empty
    friend void PrintTo(const AudioFixture& value, std::ostream* out) { *out << value.file; }
};

// Generates the fixtures once per build (beside the test executable, keyed
// by the script's content) and gives their folder. Safe to call from suites
// that ctest runs at the same time.
const std::string& audioFixtureFolder();
std::vector<AudioFixture> audioFixtures();
std::string fixturePath(const std::string& name);

class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string readFile(const std::string& path);
// ffprobe's duration of the file in milliseconds, or a negative number.
double ffprobeMilliseconds(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
// Names in `folder` that begin with `prefix` (hidden temporary files).
std::vector<std::string> namesStartingWith(const std::string& folder, const std::string& prefix);

}  // namespace orvina::importtest
