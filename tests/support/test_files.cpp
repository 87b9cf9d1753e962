/*
 * Gives tests a folder that lives as long as its object, and plain helpers to list, read, write
 * and make up file contents.
 */
#include "tests/support/test_files.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace orvina::testing {

namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "orvina-test-XXXXXX").string();
    // mkdtemp replaces the X's in place; on failure path_ stays empty and the destructor removes
    // nothing.
    if (::mkdtemp(pattern.data())) path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
}

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a missing folder yields no entries instead of throwing.
    for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string patternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    // 7 * 251 is 0 modulo 251, so i / 251 shifts each cycle by one: offset 0 holds 0, offset 251
    // holds 1.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) % 251);
    return bytes;
}

}  // namespace orvina::testing
