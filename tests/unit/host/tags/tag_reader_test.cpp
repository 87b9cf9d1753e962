// Reading tags from every generated format, the picture limit, files with no
// tags, hand-made hostile containers, and the read budget of the stream.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "common/base/text.h"
#include "host/tags/tag_reader.h"
#include "host/tags/tag_stream.h"
#include "tests/support/audio_fixtures.h"

namespace orvina {
namespace {

using namespace std::string_literals;
using importtest::AudioFixture;
using importtest::fixturePath;
using importtest::readFile;

// Drives parseTags and the stream beneath it with three kinds of input: generated fixtures opened
// by path, tags built byte by byte in memory, and containers whose size fields lie. Path and byte
// helpers both end in parseTags on a plain descriptor and hand back its Result, so a test must
// check ok() before trusting the tags. The picture limit is passed in by the caller, and most
// reads here use this one. The last tests skip the parser and drive BudgetedTagStream directly,
// fixing the budget and seek rules.
constexpr std::size_t coverLimit = 6'291'456;

// An anonymous in-memory file holding `bytes`; closed by the destructor.
class MemoryFile {
public:
    explicit MemoryFile(const std::string& bytes) : fd_(::memfd_create("tags", MFD_CLOEXEC)) {
        // The write leaves the descriptor's offset at the end of the data, so whatever reads it
        // must not start from the current offset. Empty input skips the write and gives a file of
        // length zero.
        if (fd_ >= 0 && !bytes.empty()) (void)!::write(fd_, bytes.data(), bytes.size());
    }
    ~MemoryFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

Result<TagInfo> readPath(const std::string& path, std::size_t maxPicture = coverLimit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void.
    // After a failed open the call goes on with -1, which parseTags answers with an error.
    EXPECT_GE(fd, 0) << path;
    auto tags = parseTags(fd, maxPicture);
    ::close(fd);
    return tags;
}

Result<TagInfo> readBytes(const std::string& bytes) {
    MemoryFile file(bytes);
    // The parse finishes before `file` is destroyed, so the descriptor stays open for all of it.
    return parseTags(file.fd(), coverLimit);
}

// Cuts at the last dot: "tagged.mp3" gives "tagged". A name without a dot comes back whole, since
// rfind then gives npos.
std::string stem(const std::string& name) { return name.substr(0, name.rfind('.')); }

// Every generated file with a tag, by its manifest entry. The manifest is
// read when the test runs, not when tests are listed, so that listing them
// at build time needs no fixtures.
TEST(TagReaderFormats, GivesTextAndPictureOfEveryGeneratedFormat) {
    for (const AudioFixture& fixture : importtest::audioFixtures()) {
        // This one has no tag, so the ASSERT below would end the loop at it; the no-tags test
        // covers it.
        if (fixture.file == "plain.wav") continue;
        SCOPED_TRACE(fixture.file);
        auto tags = readPath(fixturePath(fixture.file));
        ASSERT_TRUE(tags.ok()) << tags.error().message;
        // Fixtures whose expected title is their file name have a blank tag title.
        std::string expectedTitle = fixture.title == stem(fixture.file) ? "" : fixture.title;
        // Trimming lets a title made only of spaces match the empty expected title.
        EXPECT_EQ(trimSpace(tags.value().title), expectedTitle);
        EXPECT_EQ(trimSpace(tags.value().artist), fixture.artist);
        EXPECT_EQ(trimSpace(tags.value().album), fixture.album);
        if (!fixture.cover.empty()) {
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole picture into
            // the log.
            EXPECT_TRUE(tags.value().picture == readFile(fixturePath(fixture.cover)));
        }
    }
}

TEST(TagReaderPicture, HandsOverPicturesUpToTheLimitOnly) {
    std::string atLimit = fixturePath("cover-at-limit.mp3");
    EXPECT_EQ(readPath(atLimit, coverLimit).value().picture.size(), coverLimit);
    // The limit is inclusive: a picture of exactly 6,291,456 bytes passes, and with a limit one
    // byte lower it is dropped whole, not cut short.
    EXPECT_TRUE(readPath(atLimit, coverLimit - 1).value().picture.empty());
    auto overLimit = readPath(fixturePath("cover-over-limit.mp3"), coverLimit);
    ASSERT_TRUE(overLimit.ok());
    // An oversized picture costs only itself; the text of the same tag must still arrive.
    EXPECT_EQ(overLimit.value().title, "cover-over-limit.mp3");
    EXPECT_TRUE(overLimit.value().picture.empty());
}

TEST(TagReaderPicture, HandsOverAPictureWhateverItsType) {
    // Judging the type is the import's job; the reader gives the bytes.
    auto tags = readPath(fixturePath("bmp-cover.mp3"));
    ASSERT_TRUE(tags.ok());
    EXPECT_EQ(tags.value().picture, readFile(fixturePath("embedded.bmp")));
}

TEST(TagReaderPicture, PrefersTheFrontCoverOverEarlierPictures) {
    // ID3v2.3 with two APIC frames: an artist picture first, then the front cover.
    auto frame = [](const std::string& id, const std::string& body) {
        // ID3v2.3 frame sizes are plain big-endian 32-bit numbers, unlike the tag size in the
        // header below.
        std::string size = {char(body.size() >> 24), char(body.size() >> 16), char(body.size() >> 8), char(body.size())};
        // Two zero flag bytes follow the size. The s suffix keeps them: as a plain C string the
        // literal would end at its first NUL.
        return id + size + "\x00\x00"s + body;
    };
    auto apic = [&](char type, const std::string& data) {
        // Body order: text encoding 0, MIME type ended by NUL, picture type, empty description
        // ended by NUL, then the data.
        return frame("APIC", "\x00image/png\x00"s + type + "\x00"s + data);
    };
    // Type 8 is the artist and 3 the front cover. The artist comes first, so a reader that took
    // the first picture would return "artist" and fail.
    std::string body = frame("TIT2", "\x00Two Pictures"s) + apic('\x08', "artist") + apic('\x03', "front");
    std::string header = "ID3\x03\x00\x00"s;
    // The tag size holds seven bits per byte. The frames take 23 + 29 + 28 = 80 bytes, giving 00
    // 00 00 50; a size of 200 would give 00 00 01 48.
    for (int shift : {21, 14, 7, 0}) header += char((body.size() >> shift) & 0x7F);
    auto tags = readBytes(header + body + std::string(256, '\0'));
    ASSERT_TRUE(tags.ok());
    EXPECT_EQ(tags.value().title, "Two Pictures");
    EXPECT_EQ(tags.value().picture, "front");
}

TEST(TagReaderNoTags, FilesWithoutARecognisedTag) {
    for (const char* name : {"plain.wav", "notes.txt", "empty.mp3"}) {
        auto tags = readPath(fixturePath(name));
        ASSERT_FALSE(tags.ok()) << name;
        EXPECT_EQ(tags.error().message, "no tags");
    }
    // An invalid descriptor must give an error too, but its message is left open.
    EXPECT_FALSE(parseTags(-1, coverLimit).ok());
}

TEST(TagReaderDescriptor, LeavesTheCallersDescriptorOpenAndInPlace) {
    int fd = ::open(fixturePath("tagged.mp3").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // An offset that is neither the start nor the end shows up a parser that rewinds the shared
    // descriptor or leaves it where its last read stopped.
    ASSERT_EQ(::lseek(fd, 17, SEEK_SET), 17);
    ASSERT_TRUE(parseTags(fd, coverLimit).ok());
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 17);
    EXPECT_TRUE(parseTags(fd, coverLimit).ok());  // still open
    ::close(fd);
}

// Containers whose own size fields lie. None may crash, hang or read past
// the budget; those without a readable tag give "no tags".
struct HostileCase {
    const char* name;
    std::string bytes;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its
    // raw bytes.
    friend void PrintTo(const HostileCase& value, std::ostream* out) { *out << value.name; }
};

class HostileContainer : public ::testing::TestWithParam<HostileCase> {};

// Two outcomes pass: tags with a picture within the limit, or the exact error "no tags". Any other
// message fails.
TEST_P(HostileContainer, GivesNoTagsWithoutCrashing) {
    auto tags = readBytes(GetParam().bytes);
    if (tags.ok()) {
        EXPECT_LE(tags.value().picture.size(), coverLimit);
    } else {
        EXPECT_EQ(tags.error().message, "no tags");
    }
}

std::string littleEndian32(std::uint32_t value) {
    return {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
}
// Low half first: 1 << 40 becomes 00 00 00 00 00 01 00 00.
std::string littleEndian64(std::uint64_t value) { return littleEndian32(std::uint32_t(value)) + littleEndian32(std::uint32_t(value >> 32)); }
std::string bigEndian32(std::uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// The names become test names, so they must be unique and use only letters, digits and
// underscores. Literals containing NUL need the s suffix, or they end at the first one. In
// id3_frame_larger_than_tag, "abc" is a separate literal because \x00abc would be read as one hex
// escape. Sizes are chosen against the real bytes: 7F 7F 7F 7F declares 268,435,455 bytes with 64
// present, and the DSF cases of 40 bytes point to 4, 39 and far past the end.
INSTANTIATE_TEST_SUITE_P(
    Crafted, HostileContainer,
    ::testing::Values(
        HostileCase{"id3_largest_declared_size", "ID3\x03\x00\x00\x7F\x7F\x7F\x7F"s + std::string(64, 'A')},
        HostileCase{"id3_zero_size", "ID3\x04\x00\x00\x00\x00\x00\x00"s + std::string(64, '\0')},
        HostileCase{"id3_frame_larger_than_tag", "ID3\x03\x00\x00\x00\x00\x00\x20TIT2\x7F\xFF\xFF\xFF\x00\x00\x00" "abc"s + std::string(32, '\0')},
        HostileCase{"id3_header_only", "ID3"s},
        HostileCase{"flac_picture_block_past_end", "fLaC\x86\xFF\xFF\xFF\x00\x00\x00\x03"s + std::string(40, '\x01')},
        HostileCase{"flac_zero_length_blocks", "fLaC"s + std::string(400, '\0')},
        HostileCase{"flac_only_magic", "fLaC"s},
        HostileCase{"ogg_full_segment_table_truncated", "OggS\x00\x02"s + std::string(20, '\0') + "\xFF" + std::string(255, '\xFF')},
        HostileCase{"ogg_vorbis_header_only", "OggS\x00\x02"s + std::string(20, '\0') + "\x01\x1E\x01vorbis" + std::string(22, '\0')},
        HostileCase{"ogg_opus_header_only", "OggS\x00\x02"s + std::string(20, '\0') + "\x01\x13OpusHead" + std::string(11, '\0')},
        HostileCase{"mp4_atom_of_size_zero", bigEndian32(16) + "ftypM4A " + bigEndian32(0) + bigEndian32(0) + "moov"},
        HostileCase{"mp4_atom_smaller_than_header", bigEndian32(16) + "ftypM4A " + bigEndian32(0) + bigEndian32(3) + "moov"},
        HostileCase{"mp4_huge_64_bit_size", bigEndian32(16) + "ftypM4A " + bigEndian32(0) + bigEndian32(1) + "moov" + "\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF"s},
        HostileCase{"mp4_nested_moov_loop", bigEndian32(16) + "ftypM4A " + bigEndian32(0) + bigEndian32(24) + "moov" + bigEndian32(16) + "udta" + bigEndian32(8) + "meta"},
        HostileCase{"dsf_offset_past_end", "DSD "s + littleEndian64(28) + littleEndian64(40) + littleEndian64(1ull << 40) + std::string(12, '\0')},
        HostileCase{"dsf_offset_into_its_own_header", "DSD "s + littleEndian64(28) + littleEndian64(40) + littleEndian64(4) + std::string(12, '\0')},
        HostileCase{"dsf_offset_at_last_byte", "DSD "s + littleEndian64(28) + littleEndian64(40) + littleEndian64(39) + std::string(12, '\0')},
        HostileCase{"dsf_truncated_id3", "DSD "s + littleEndian64(28) + littleEndian64(48) + littleEndian64(28) + "ID3\x03\x00\x00\x7F\x7F\x7F\x7F"s},
        HostileCase{"wav_chunk_size_all_ones", "RIFF"s + littleEndian32(0xFFFFFFFF) + "WAVE" + "id3 " + littleEndian32(0xFFFFFFFF) + "ID3\x03\x00\x00\x7F\x7F\x7F\x7F"s},
        HostileCase{"wav_zero_sized_chunks", "RIFF"s + littleEndian32(400) + "WAVE" + std::string(400, '\0')},
        HostileCase{"id3v1_file_of_exactly_128_bytes", "TAG"s + std::string(125, 'x')},
        HostileCase{"garbage", std::string(4096, '\xA5')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BudgetedTagStream, StopsReadingWhenTheBudgetIsSpent) {
    MemoryFile file(std::string(1 << 20, 'z'));
    BudgetedTagStream stream(file.fd(), 1000);
    // The length is the file's own, not capped by the budget.
    EXPECT_EQ(stream.length(), 1 << 20);
    // A huge request is cut to the budget instead of allocating what it asks.
    EXPECT_EQ(stream.readBlock(ULONG_MAX).size(), 1000u);
    EXPECT_TRUE(stream.budgetSpent());
    // Seeking back gives no budget back, so even ten bytes are refused.
    stream.seek(0);
    EXPECT_TRUE(stream.readBlock(10).isEmpty());
}

TEST(BudgetedTagStream, ChargesTinyReadsSoThatLoopsEnd) {
    MemoryFile file(std::string(4096, 'z'));
    BudgetedTagStream stream(file.fd(), 640);
    int reads = 0;
    while (!stream.readBlock(1).isEmpty() && reads < 1000) ++reads;
    // 640 bytes of budget last ten one-byte reads, so each costs about 64 rather than 1. The bound
    // of 1000 in the loop ends the test even if tiny reads were charged nothing.
    EXPECT_EQ(reads, 10);
}

TEST(BudgetedTagStream, SeeksLikeAFileAndRefusesNegativePositions) {
    MemoryFile file("0123456789");
    BudgetedTagStream stream(file.fd(), 1 << 20);
    // 10 - 3 = 7, so a request for ten bytes gets the three that remain and leaves the position at
    // 10.
    stream.seek(-3, TagLib::IOStream::End);
    EXPECT_EQ(stream.readBlock(10), TagLib::ByteVector("789"));
    // 10 - 100 is negative, so the seek is refused and the position stays, rather than being
    // clamped to 0.
    stream.seek(-100, TagLib::IOStream::Current);
    EXPECT_EQ(stream.tell(), 10);
    // 10 + LONG_MAX does not fit in a long; this seek must leave the position alone as well.
    stream.seek(LONG_MAX, TagLib::IOStream::Current);
    EXPECT_EQ(stream.tell(), 10);
    // Past the end is a valid position where reads give nothing, and a later seek back inside
    // reads normally.
    stream.seek(50);
    EXPECT_TRUE(stream.readBlock(4).isEmpty());
    stream.seek(2);
    EXPECT_EQ(stream.readBlock(3), TagLib::ByteVector("234"));
}

}  // namespace
}  // namespace orvina
