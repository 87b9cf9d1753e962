// Temporary folders and small file helpers shared by the suites of several areas.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orvina::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Names in a folder (no "." or ".."), sorted; empty when it does not exist.
std::vector<std::string> folderEntries(const std::string& folder);

// The whole file; empty when it cannot be read.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
// Bytes that differ at every offset within a 251-byte cycle, so a shifted range shows.
std::string patternBytes(std::size_t size);

}  // namespace orvina::testing
