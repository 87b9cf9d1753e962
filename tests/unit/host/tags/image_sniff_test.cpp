// The image signatures: each row of the table, inputs one byte too short, and
// look-alikes that must not match.
#include <string>

#include <gtest/gtest.h>

#include "host/tags/image_sniff.h"

namespace orvina {
namespace {

using namespace std::string_literals;

// Runs one parameterised test over two tables of leading bytes: one whose rows must give a type
// and one whose rows must give an empty string. Each row carries a name that labels it in failures
// and, with other characters turned into underscores, becomes part of the test's name.
struct SniffCase {
    const char* name;
    std::string bytes;
    std::string type;
    // GoogleTest finds this friend through the argument's type and prints the name instead of the
    // raw bytes.
    friend void PrintTo(const SniffCase& value, std::ostream* out) { *out << value.name; }
};

class ImageSniff : public ::testing::TestWithParam<SniffCase> {};

TEST_P(ImageSniff, GivesTheTypeOfTheLeadingBytes) {
    EXPECT_EQ(sniffImageType(GetParam().bytes), GetParam().type) << GetParam().name;
}

// The s suffix keeps zero bytes inside the strings; as a plain literal the icon row would end at
// its first byte and be empty.
INSTANTIATE_TEST_SUITE_P(
    Signatures, ImageSniff,
    ::testing::Values(
        SniffCase{"icon", "\x00\x00\x01\x00rest"s, "image/x-icon"},
        SniffCase{"cursor", "\x00\x00\x02\x00"s, "image/x-icon"},
        SniffCase{"bmp", "BM\x46\x00"s, "image/bmp"},
        SniffCase{"gif87a", "GIF87a\x01\x00"s, "image/gif"},
        SniffCase{"gif89a", "GIF89a"s, "image/gif"},
        SniffCase{"webp with any chunk size", "RIFF\xDE\xAD\xBE\xEFWEBPVP8 "s, "image/webp"},
        SniffCase{"webp of exactly the pattern length", "RIFF\x00\x00\x00\x00WEBPVP"s, "image/webp"},
        SniffCase{"png", "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR"s, "image/png"},
        SniffCase{"jpeg", "\xFF\xD8\xFF\xE0\x00\x10JFIF"s, "image/jpeg"},
        SniffCase{"jpeg of three bytes", "\xFF\xD8\xFF"s, "image/jpeg"}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores here, and names must differ
        // within a suite, so two rows must not become alike once replaced. The cast matters
        // because isalnum is undefined for negative char values.
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// Rows one byte short guard against reading past the end or matching a prefix; "RIFF" with "WAVE"
// shows that the container's mark alone is not enough.
INSTANTIATE_TEST_SUITE_P(
    NoMatch, ImageSniff,
    ::testing::Values(
        SniffCase{"empty", "", ""},
        SniffCase{"jpeg one byte short", "\xFF\xD8"s, ""},
        SniffCase{"png one byte short", "\x89PNG\r\n\x1A"s, ""},
        SniffCase{"gif version unknown", "GIF90a"s, ""},
        SniffCase{"gif one byte short", "GIF89"s, ""},
        SniffCase{"webp one byte short", "RIFF\x00\x00\x00\x00WEBPV"s, ""},
        SniffCase{"riff wave", "RIFF\x24\x08\x00\x00WAVEfmt "s, ""},
        SniffCase{"tiff little endian", "II*\x00\x08\x00\x00\x00"s, ""},
        SniffCase{"tiff big endian", "MM\x00*\x00\x00\x00\x08"s, ""},
        SniffCase{"signature not at the start", " \xFF\xD8\xFF"s, ""},
        SniffCase{"lower-case png", "\x89png\r\n\x1A\n"s, ""},
        SniffCase{"icon with other type word", "\x00\x00\x03\x00"s, ""}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

}  // namespace
}  // namespace orvina
