// The import's copy as a clone on a file system that shares extents: a btrfs
// file system made in a loop file and mounted for the suite (skipped where
// this process may not do that, as when it is not root or the kernel lacks
// btrfs). The stored file shares its blocks with the source (filefrag), its
// name is still the digest of its bytes, and writing the source afterwards
// leaves the library's copy as it was.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/base/digest.h"
#include "common/base/file_util.h"
#include "host/import/import.h"
#include "host/import/import_clone.h"
#include "tests/support/test_files.h"

namespace orvina {
namespace {

namespace fs = std::filesystem;
using testing::patternBytes;
using testing::readFile;
using testing::TemporaryFolder;
using testing::writeFile;

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, count);
        ::pclose(pipe);
    }
    return text;
}

// A WAV file of `dataBytes` of silence-like pattern: no tags, a file-name title.
std::string wavBytes(std::size_t dataBytes) {
    auto le32 = [](std::uint32_t value) {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
        return bytes;
    };
    std::string header = "RIFF" + le32(static_cast<std::uint32_t>(36 + dataBytes)) + "WAVEfmt " + le32(16);
    header += std::string("\x01\x00\x02\x00", 4) + le32(44100) + le32(44100 * 4) + std::string("\x04\x00\x10\x00", 4);
    header += "data" + le32(static_cast<std::uint32_t>(dataBytes));
    return header + patternBytes(dataBytes);
}

class BtrfsLoop : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a loop file needs root";
        if (run("command -v mkfs.btrfs") != 0) GTEST_SKIP() << "mkfs.btrfs (btrfs-progs) is not installed";
        image_ = folder_.file("btrfs.img");
        mountPoint_ = folder_.file("mnt");
        fs::create_directory(mountPoint_);
        if (run("truncate -s 256M '" + image_ + "' && mkfs.btrfs -q '" + image_ + "'") != 0)
            GTEST_SKIP() << "cannot make a btrfs file system";
        if (run("mount -o loop '" + image_ + "' '" + mountPoint_ + "'") != 0)
            GTEST_SKIP() << "cannot mount a loop file here";
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) run("umount '" + mountPoint_ + "'");
    }
    std::string on(const std::string& name) const { return mountPoint_ + "/" + name; }

    TemporaryFolder folder_;
    std::string image_;
    std::string mountPoint_;
    bool mounted_ = false;
};

TEST_F(BtrfsLoop, ImportClonesTheSourceAndKeepsItsOwnBytes) {
    fs::create_directory(on("music"));
    const std::string source = on("music/Song.wav");
    const std::string bytes = wavBytes(8 << 20);
    writeFile(source, bytes);
    run("sync");

    auto library = openLibrary(on("library"));
    ASSERT_TRUE(library.ok()) << library.error().message;
    auto added = importFile(*library.value(), source);
    ASSERT_TRUE(added.ok()) << added.error().message;
    ASSERT_TRUE(added.value());
    const std::string id = sha256Hex(bytes);
    const std::string stored = on("library/" + id + ".wav");
    ASSERT_EQ(libraryTracks(*library.value()).at(0).ID, id);
    ASSERT_EQ(readFile(stored), bytes);

    run("sync");
    // filefrag marks extents that another file also uses as "shared".
    std::string extents = output("filefrag -v '" + stored + "'");
    EXPECT_NE(extents.find("shared"), std::string::npos) << extents;

    // Copy on write: the listener's own file changes, the library's copy does not.
    std::string changed = bytes;
    changed[1000] = static_cast<char>(changed[1000] ^ 0x5a);
    writeFile(source, changed);
    EXPECT_EQ(sha256Hex(readFile(stored)), id);
}

TEST_F(BtrfsLoop, CloneGivesTheDigestOfTheClonedBytes) {
    const std::string bytes = patternBytes(3 << 20);
    writeFile(on("source"), bytes);
    FileDescriptor source(::open(on("source").c_str(), O_RDONLY | O_CLOEXEC));
    FileDescriptor copy(::open(on("copy").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    auto cloned = cloneAndHash(source.get(), copy.get(), bytes.size() + 1);
    ASSERT_TRUE(cloned.ok()) << cloned.error().message;
    EXPECT_EQ(cloned.value().bytesCopied, bytes.size());
    EXPECT_EQ(cloned.value().digestHex, sha256Hex(bytes));
    EXPECT_EQ(readFile(on("copy")), bytes);
}

// Across file systems no clone is possible: the destination is left empty
// and the import copies instead (every other import suite runs that way).
TEST(ImportClone, RefusedAcrossFileSystemsLeavesTheDestinationEmpty) {
    TemporaryFolder folder;
    writeFile(folder.file("source"), patternBytes(4096));
    FileDescriptor source(::open(folder.file("source").c_str(), O_RDONLY | O_CLOEXEC));
    // /dev/shm is a tmpfs, which never clones.
    std::string target = "/dev/shm/orvina-clone-" + std::to_string(::getpid());
    FileDescriptor copy(::open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_GE(copy.get(), 0);
    auto cloned = cloneAndHash(source.get(), copy.get(), 1 << 20);
    EXPECT_FALSE(cloned.ok());
    EXPECT_EQ(::lseek(copy.get(), 0, SEEK_END), 0);
    ::unlink(target.c_str());
}

}  // namespace
}  // namespace orvina
