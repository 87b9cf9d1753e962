// Reading a stored file: only a regular file within the size cap is read;
// anything else in its place is an error at once, never a wait or an endless read.
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "common/base/file_util.h"
#include "tests/support/test_files.h"

namespace orvina {
namespace {

using testing::TemporaryFolder;

TEST(ReadFileIfExists, ReadsOnlyRegularFilesWithinTheCap) {
    TemporaryFolder folder;
    testing::writeFile(folder.file("plain"), "0123456789");
    ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", folder.file("zeros").c_str()), 0);
    ASSERT_EQ(::mkdir(folder.file("folder").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(folder.file("plain").c_str(), folder.file("link").c_str()), 0);

    struct Case {
        const char* name;
        std::size_t cap;
        const char* error;  // null: read in full
    } cases[] = {
        {"plain", 10, nullptr},
        {"link", 10, nullptr},  // a link to a regular file is that file
        {"plain", 9, "larger than 9 bytes"},
        {"fifo", 1000, "not a regular file"},
        {"zeros", 1000, "not a regular file"},
        {"folder", 1000, "not a regular file"},
    };
    for (const auto& c : cases) {
        auto read = readFileIfExists(folder.file(c.name), c.cap);
        if (!c.error) {
            ASSERT_TRUE(read.ok()) << c.name << ": " << read.error().message;
            EXPECT_EQ(read.value(), std::optional<std::string>("0123456789")) << c.name;
        } else {
            ASSERT_FALSE(read.ok()) << c.name;
            EXPECT_EQ(read.error().message, "read " + folder.file(c.name) + ": " + c.error);
        }
    }
    auto missing = readFileIfExists(folder.file("missing"), 10);
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing.value().has_value());
}

TEST(ErrorText, LowersOnlyAnOrdinaryFirstWord) {
    EXPECT_EQ(lowerInitial("Could not resolve host: x"), "could not resolve host: x");
    EXPECT_EQ(lowerInitial("SSL certificate problem: self-signed certificate"),
              "SSL certificate problem: self-signed certificate");
    EXPECT_EQ(lowerInitial("HTTP/2 stream 1 was not closed cleanly"), "HTTP/2 stream 1 was not closed cleanly");
    EXPECT_EQ(lowerInitial("already lower"), "already lower");
    EXPECT_EQ(lowerInitial(""), "");
    EXPECT_EQ(systemError(ENOENT).message, "no such file or directory");
}

}  // namespace
}  // namespace orvina
