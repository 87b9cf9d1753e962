// The media handler against a real temporary library: path and method
// rules, the lookup, the stored files and the not-found answer.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/media/media_serving.h"
#include "tests/unit/host/media/media_test_support.h"

namespace orvina {
namespace {

using testing::patternBytes;
using testing::TemporaryFolder;
using testing::writeFile;

// The ids have 64 characters, the length of a SHA-256 in hex. They are made up and match no
// content, so these tests show nothing about hashing; 'z' is the one letter here that is not a hex
// digit.
const std::string idWithCover(64, 'a');
const std::string idWithoutCover(64, 'b');
const std::string idOutsideTable(64, 'c');
const std::string idMissingFile(64, 'd');
const std::string idNotHex(64, 'z');

// Builds a library by hand for each test, with rows that each exercise a different serving rule.
// The folder is declared before the library so that it is destroyed after it, and the files
// outlive the object that uses them.
class MediaServing : public ::testing::Test {
protected:
    TemporaryFolder folder;
    std::unique_ptr<LibraryFolder> library;
    std::string audio = patternBytes(5000);
    std::string flac = patternBytes(300);
    // A PNG's header (16 × 16) and no more: the handler reads the header alone.
    std::string cover = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0", 29) + " picture";

    void SetUp() override {
        auto opened = openLibrary(folder.path());
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        library = std::move(opened.value());
        // The last two values of a row are the audio extension and the cover's media type, which
        // is empty when there is no cover. The rows bypass import, which lets the table hold
        // states such as an unknown extension or an id that is not hex.
        std::vector<Track> tracks = {
            {idWithCover, "With cover", "", "", ".mp3", "image/png"},
            {idWithoutCover, "Without cover", "", "", ".flac", ""},
            {idOutsideTable, "Odd extension", "", "", ".xyz", "image/png"},
            {idMissingFile, "Gone", "", "", ".mp3", "image/jpeg"},
            {idNotHex, "Not hex", "", "", ".mp3", "image/png"},
        };
        writeFile(folder.file(idWithCover + ".mp3"), audio);
        writeFile(folder.file(idWithCover + ".cover"), cover);
        writeFile(folder.file(idWithoutCover + ".flac"), flac);
        // The odd track and the non-hex one get real files, so their 404 cannot be put down to a
        // missing file. Nothing is written for idMissingFile, whose row alone exists.
        writeFile(folder.file(idOutsideTable + ".xyz"), "x");
        writeFile(folder.file(idOutsideTable + ".cover"), cover);
        writeFile(folder.file(idNotHex + ".mp3"), audio);
        writeFile(folder.file(idNotHex + ".cover"), cover);
        ASSERT_TRUE(LibraryChange(*library).replace(tracks).ok());
    }

    // Calls the handler directly, with no socket or HTTP parsing in between, so odd methods and
    // paths reach it exactly as written.
    http::Response serve(const std::string& method, const std::string& path,
                         std::vector<http::Header> headers = {}) {
        http::Request request;
        request.method = method;
        request.path = path;
        for (auto& header : headers) request.headers.add(header.name, header.value);
        return serveMedia(*library, request);
    }
};

// The marker keeps a missing header distinct from one that is present but empty.
std::string headerOr(const http::Response& response, const char* name) {
    const std::string* value = response.headers.get(name);
    return value ? *value : "<absent>";
}

// Checks the whole answer, not just the status, so that refusals for different reasons stay
// identical. The length 19 is the 18 characters of the text plus the newline. A failed ASSERT
// leaves only this helper; the calling test goes on, and the label tells which case failed.
void expectNotFound(http::Response response, const std::string& label) {
    EXPECT_EQ(response.status, 404) << label;
    EXPECT_EQ(headerOr(response, "Content-Type"), "text/plain; charset=utf-8") << label;
    EXPECT_EQ(headerOr(response, "X-Content-Type-Options"), "nosniff") << label;
    ASSERT_TRUE(response.body) << label;
    EXPECT_EQ(http::drainBody(*response.body), "404 page not found\n") << label;
    EXPECT_EQ(response.contentLength, 19) << label;
}

TEST_F(MediaServing, ServesTracksAndCoversWithTheirMediaTypes) {
    struct Case {
        std::string path;
        std::string mediaType;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"/local/track/" + idWithCover, "audio/mpeg", audio},
        {"local/track/" + idWithCover, "audio/mpeg", audio},  // the leading "/" is optional
        {"/local/cover/" + idWithCover, "image/png", cover},
        {"/local/track/" + idWithoutCover, "audio/flac", flac},
    };
    for (const auto& c : cases) {
        http::Response response = serve("GET", c.path);
        EXPECT_EQ(response.status, 200) << c.path;
        EXPECT_EQ(headerOr(response, "Content-Type"), c.mediaType) << c.path;
        EXPECT_EQ(headerOr(response, "X-Content-Type-Options"), "nosniff") << c.path;
        EXPECT_EQ(headerOr(response, "Accept-Ranges"), "bytes") << c.path;
        EXPECT_NE(headerOr(response, "Last-Modified"), "<absent>") << c.path;
        // The announced length is checked apart from the drained bytes, since a wrong
        // Content-Length would not show in the body.
        EXPECT_EQ(response.contentLength, static_cast<std::int64_t>(c.body.size())) << c.path;
        ASSERT_TRUE(response.body) << c.path;
        EXPECT_EQ(http::drainBody(*response.body), c.body) << c.path;
    }
}

TEST_F(MediaServing, RefusesEverythingElseWithTheSameNotFound) {
    const std::string track = "/local/track/" + idWithCover;
    // The same id in capitals, 'A' for 'a'. It would be equal as a hex number, but ids are matched
    // by their exact spelling.
    std::string upper = idWithCover;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    // Apart from the last few rows, which depend on the stored state, these vary one valid
    // request: the method's case, a slash too many, a missing or extra segment, a wrong segment
    // name. Only one leading slash is optional, so two are refused. The id of 'f's is well formed
    // but not in the table.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"POST", track},
        {"PUT", track},
        {"get", track},
        {"Head", track},
        {"GET", track + "/"},
        {"GET", "/" + track},
        {"GET", "/local/track/" + upper},
        {"GET", "/local/track"},
        {"GET", "/local/track/"},
        {"GET", "/local//" + idWithCover},
        {"GET", "/local/picture/" + idWithCover},
        {"GET", "/remote/track/" + idWithCover},
        {"GET", "/local/track/" + idWithCover + "/extra"},
        {"GET", "/local/track/" + std::string(64, 'f')},
        {"GET", ""},
        {"GET", "/"},
        {"GET", "/local/cover/" + idWithoutCover},   // no cover
        {"GET", "/local/track/" + idOutsideTable},   // extension outside the table
        {"GET", "/local/cover/" + idMissingFile},    // file missing
        {"GET", "/local/track/" + idMissingFile},
        {"GET", "/local/track/" + idNotHex},         // stored id that is no digest
        {"GET", "/local/cover/" + idNotHex},
    };
    for (const auto& [method, path] : cases) expectNotFound(serve(method, path), method + " " + path);
}

// A cover stored before covers were checked at import, far too large to decode.
TEST_F(MediaServing, ACoverOfMorePixelsThanAnyPictureShownIsNotFound) {
    std::string huge = cover;
    // In a PNG, width and height are big-endian 32-bit numbers at offsets 16 and 20, so these
    // eight bytes replace both. 0x5dc0 is 24,000, which makes 576 million pixels.
    huge.replace(16, 8, std::string("\0\0\x5d\xc0\0\0\x5d\xc0", 8));  // 24,000 × 24,000
    writeFile(folder.file(idWithCover + ".cover"), huge);
    EXPECT_EQ(serve("GET", "/local/cover/" + idWithCover).status, 404);
    // The same track still plays, so the refusal concerns the cover alone.
    EXPECT_EQ(serve("GET", "/local/track/" + idWithCover).status, 200);
}

TEST_F(MediaServing, HeadGivesLengthAndTypeWithoutBody) {
    http::Response response = serve("HEAD", "/local/track/" + idWithCover);
    EXPECT_EQ(response.status, 200);
    // The length is that of the file a GET would send, although no body follows.
    EXPECT_EQ(response.contentLength, 5000);
    EXPECT_EQ(headerOr(response, "Content-Type"), "audio/mpeg");
    EXPECT_FALSE(response.body);
}

TEST_F(MediaServing, FirstTwoBytesGive206) {
    // Both ends of a byte range are inclusive, so 0-1 means two bytes. The 5000 in Content-Range
    // is the size of the whole file, not of the part.
    http::Response response = serve("GET", "/local/track/" + idWithCover, {{"Range", "bytes=0-1"}});
    EXPECT_EQ(response.status, 206);
    EXPECT_EQ(headerOr(response, "Content-Range"), "bytes 0-1/5000");
    ASSERT_TRUE(response.body);
    EXPECT_EQ(http::drainBody(*response.body), audio.substr(0, 2));
    EXPECT_EQ(headerOr(response, "Content-Type"), "audio/mpeg");
}

TEST_F(MediaServing, ResponseInProgressOutlivesARemoveAndTheNextRequestIsNotFound) {
    http::Response response = serve("GET", "/local/track/" + idWithCover);
    ASSERT_EQ(response.status, 200);
    // The track is removed between getting the response and draining it, so the body must not need
    // the file's name in the folder any more. The table is consulted afresh for the next request,
    // which fails.
    ASSERT_TRUE(removeTrack(*library, idWithCover).ok());
    ASSERT_TRUE(response.body);
    EXPECT_EQ(http::drainBody(*response.body), audio);
    expectNotFound(serve("GET", "/local/track/" + idWithCover), "after Remove");
}

TEST_F(MediaServing, AFolderInPlaceOfTheFileIsNotFound) {
    ::unlink(folder.file(idWithoutCover + ".flac").c_str());
    // The table still lists the track, and the path exists. Opening a directory read-only succeeds
    // on POSIX systems, so a successful open alone would not prove there is a file to serve.
    ASSERT_EQ(::mkdir(folder.file(idWithoutCover + ".flac").c_str(), 0700), 0);
    expectNotFound(serve("GET", "/local/track/" + idWithoutCover), "folder");
}

}  // namespace
}  // namespace orvina
