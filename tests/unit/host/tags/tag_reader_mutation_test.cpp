// A fixed, repeatable mutation loop over the generated fixtures: a few
// thousand damaged files (flipped bits, lying size fields, cuts, repeated
// and spliced slices) go through the tag reader, which must neither crash nor
// hang nor hand over a picture above the limit. The libFuzzer harness in
// tests/fuzz explores further; this catches regressions in every test run.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tags/tag_reader.h"
#include "tests/support/audio_fixtures.h"

namespace orvina {
namespace {

constexpr std::size_t coverLimit = 6'291'456;
constexpr int mutationsPerSeed = 300;
constexpr std::size_t largestSeed = 64 * 1024;  // the 6 MiB cover fixtures would only slow the loop

std::vector<std::string> seeds() {
    std::vector<std::string> found;
    for (const auto& fixture : importtest::audioFixtures()) {
        std::string bytes = importtest::readFile(importtest::fixturePath(fixture.file));
        if (!bytes.empty() && bytes.size() <= largestSeed) found.push_back(std::move(bytes));
    }
    return found;
}

// Values that make size and offset fields lie in the usual ways.
constexpr std::array<std::uint32_t, 9> interestingWords = {0, 1, 7, 8, 0x7F, 0x7F7F7F7F, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};

std::string mutate(const std::string& seed, const std::string& other, std::mt19937& random) {
    std::string bytes = seed;
    auto offset = [&](std::size_t size) { return size == 0 ? 0 : random() % size; };
    int steps = 1 + static_cast<int>(random() % 4);
    for (int step = 0; step < steps && !bytes.empty(); ++step) {
        switch (random() % 5) {
            case 0:  // flip a few bits
                for (int i = 0, n = 1 + static_cast<int>(random() % 8); i < n; ++i)
                    bytes[offset(bytes.size())] ^= static_cast<char>(1u << (random() % 8));
                break;
            case 1: {  // a lying 32-bit field, either byte order
                std::uint32_t word = interestingWords[random() % interestingWords.size()];
                std::size_t at = offset(bytes.size());
                bool bigEndian = random() % 2;
                for (int i = 0; i < 4 && at + i < bytes.size(); ++i)
                    bytes[at + i] = static_cast<char>(word >> (bigEndian ? 24 - 8 * i : 8 * i));
                break;
            }
            case 2:  // cut the file short
                bytes.resize(offset(bytes.size()));
                break;
            case 3: {  // repeat a slice
                std::size_t from = offset(bytes.size());
                std::size_t length = std::min<std::size_t>(bytes.size() - from, 1 + random() % 512);
                bytes.insert(offset(bytes.size()), bytes.substr(from, length));
                break;
            }
            case 4:  // splice the tail of another fixture
                bytes = bytes.substr(0, offset(bytes.size())) + other.substr(offset(other.size()));
                break;
        }
    }
    return bytes;
}

TEST(TagReaderMutation, DamagedFixturesNeverCrashOrOverflowThePictureLimit) {
    auto all = seeds();
    ASSERT_GE(all.size(), 8u);
    std::mt19937 random(20240611);
    int fd = ::memfd_create("mutant", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    int readable = 0;
    for (std::size_t seed = 0; seed < all.size(); ++seed) {
        for (int round = 0; round < mutationsPerSeed; ++round) {
            std::string bytes = mutate(all[seed], all[random() % all.size()], random);
            ASSERT_EQ(::ftruncate(fd, 0), 0);
            ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
            auto tags = parseTags(fd, coverLimit);
            if (tags.ok()) {
                ++readable;
                ASSERT_LE(tags.value().picture.size(), coverLimit) << "seed " << seed << " round " << round;
            } else {
                ASSERT_EQ(tags.error().message, "no tags");
            }
        }
    }
    ::close(fd);
    // Most damage leaves the tag readable; a reader that gave up on everything would pass the loop vacuously.
    EXPECT_GT(readable, static_cast<int>(all.size()) * mutationsPerSeed / 10);
}

// A budget that runs out part-way through each fixture's tags, at many
// points: the parsers must stop cleanly with what they have.
TEST(TagReaderMutation, BudgetRunningOutAnywhereStopsCleanly) {
    for (const auto& fixture : importtest::audioFixtures()) {
        std::string path = importtest::fixturePath(fixture.file);
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        for (std::uint64_t budget = 0; budget <= 16384; budget += 61) {
            auto tags = parseTags(fd, coverLimit, budget);
            if (tags.ok()) {
                ASSERT_LE(tags.value().picture.size(), coverLimit);
            }
        }
        // With the default budget every fixture reads in full.
        EXPECT_TRUE(parseTags(fd, coverLimit).ok() || fixture.file == "plain.wav") << fixture.file;
        ::close(fd);
    }
}

}  // namespace
}  // namespace orvina
