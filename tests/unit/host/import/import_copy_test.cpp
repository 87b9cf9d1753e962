// The copy and digest of an imported file: whatever the size and whichever
// way the bytes travel (the kernel's copy with the digest beside it, or the
// buffer), the copy holds the source's bytes, the digest is theirs and the
// limit is kept; one copier serves many files in turn, with the digests of
// two under way at once.
#include "host/import/import_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/base/digest.h"
#include "common/base/file_util.h"
#include "tests/support/audio_fixtures.h"

namespace orvina {
namespace {

using importtest::readFile;
using importtest::TemporaryFolder;
using importtest::writeFile;

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

TEST(FileCopier, CopiesAndDigestsEveryWay) {
    TemporaryFolder folder;
    struct Case {
        const char* name;
        std::size_t size;
        std::uint64_t limit;
        int extraFlags;  // on the destination
    } cases[] = {
        {"a small file through the buffer", 70'000, 1u << 30, 0},
        {"a large file by the kernel", (20u << 20) + 12345, 1u << 30, 0},
        {"a large file cut at the limit", 9u << 20, (5u << 20) + 7, 0},
        {"a large file the kernel cannot copy (an appending destination)", 6u << 20, 1u << 30, O_APPEND},
        {"an empty file", 0, 1u << 30, 0},
    };
    FileCopier copier;
    unsigned seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = randomBytes(c.size, seed++);
        const std::string sourcePath = folder.path() + "/source";
        const std::string copyPath = folder.path() + "/copy";
        writeFile(sourcePath, bytes);
        ::unlink(copyPath.c_str());
        FileDescriptor source(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
        FileDescriptor copy(::open(copyPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | c.extraFlags, 0600));
        ASSERT_GE(source.get(), 0);
        ASSERT_GE(copy.get(), 0);
        auto copied = copier.copyAndHash(source.get(), copy.get(), c.limit);
        ASSERT_TRUE(copied.ok()) << copied.error().message;
        const std::string expected = bytes.substr(0, std::min<std::size_t>(bytes.size(), c.limit));
        EXPECT_EQ(copied.value().bytesCopied, expected.size());
        EXPECT_EQ(copied.value().digestHex, sha256Hex(expected));
        EXPECT_TRUE(readFile(copyPath) == expected);
    }

    // Digesting alone reads the source only.
    const std::string bytes = randomBytes(5u << 20, 99);
    writeFile(folder.path() + "/alone", bytes);
    FileDescriptor source(::open((folder.path() + "/alone").c_str(), O_RDONLY | O_CLOEXEC));
    auto digested = copier.copyAndHash(source.get(), -1, 1u << 30);
    ASSERT_TRUE(digested.ok());
    EXPECT_EQ(digested.value().digestHex, sha256Hex(bytes));
}

TEST(FileCopier, DigestsOfSeveralCopiesRunAtOnceAndEachIsItsOwn) {
    TemporaryFolder folder;
    FileCopier copier;
    std::vector<std::string> contents;
    std::vector<FileDescriptor> sources, copies;
    std::vector<FileCopier::Copy> started;
    for (int file = 0; file < 3; ++file) {
        contents.push_back(randomBytes((6u << 20) + static_cast<std::size_t>(file), 20 + static_cast<unsigned>(file)));
        const std::string name = folder.path() + "/source" + std::to_string(file);
        writeFile(name, contents.back());
        sources.emplace_back(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
        copies.emplace_back(::open((name + ".copy").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        auto copy = copier.start(sources.back().get(), copies.back().get(), 1u << 30);
        ASSERT_TRUE(copy.ok()) << copy.error().message;
        started.push_back(std::move(copy.value()));
    }
    // Waited for in another order than started; the third, with both
    // threads busy, was digested as it was copied.
    for (int file : {1, 2, 0}) {
        auto outcome = started[static_cast<std::size_t>(file)].wait();
        ASSERT_TRUE(outcome.ok()) << outcome.error().message;
        EXPECT_EQ(outcome.value().digestHex, sha256Hex(contents[static_cast<std::size_t>(file)])) << file;
        EXPECT_EQ(outcome.value().bytesCopied, contents[static_cast<std::size_t>(file)].size());
    }
}

TEST(FileCopier, AFailedCopyLetsTheNextOneThrough) {
    TemporaryFolder folder;
    const std::string bytes = randomBytes(6u << 20, 7);
    writeFile(folder.path() + "/source", bytes);
    FileCopier copier;
    {
        // A destination open for reading alone cannot be written.
        writeFile(folder.path() + "/read-only", "");
        FileDescriptor source(::open((folder.path() + "/source").c_str(), O_RDONLY | O_CLOEXEC));
        FileDescriptor copy(::open((folder.path() + "/read-only").c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_FALSE(copier.copyAndHash(source.get(), copy.get(), 1u << 30).ok());
    }
    FileDescriptor source(::open((folder.path() + "/source").c_str(), O_RDONLY | O_CLOEXEC));
    FileDescriptor copy(::open((folder.path() + "/copy").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    auto copied = copier.copyAndHash(source.get(), copy.get(), 1u << 30);
    ASSERT_TRUE(copied.ok()) << copied.error().message;
    EXPECT_EQ(copied.value().digestHex, sha256Hex(bytes));
}

}  // namespace
}  // namespace orvina
