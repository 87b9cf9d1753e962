// The transport-free range engine: byte ranges, multipart answers, the
// conditional headers and HEAD, for a stored file of known size and time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/http/http_date.h"
#include "common/http/range_engine.h"
#include "tests/support/test_files.h"

namespace orvina::http {
namespace {

using orvina::testing::patternBytes;
using orvina::testing::TemporaryFolder;
using orvina::testing::writeFile;

constexpr std::int64_t modified = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT
const std::string modifiedText = "Tue, 14 Nov 2023 22:13:20 GMT";

struct Served {
    Response response;
    std::string body;
    bool hadBody = false;
};

class RangeEngine : public ::testing::Test {
protected:
    TemporaryFolder folder;
    std::string content = patternBytes(1000);
    std::string path = folder.file("song.mp3");

    void SetUp() override { writeFile(path, content); }

    Served serve(std::vector<Header> requestHeaders, std::string method = "GET", std::int64_t mtime = modified) {
        Request request;
        request.method = method;
        request.path = "/local/track/x";
        for (auto& header : requestHeaders) request.headers.add(header.name, header.value);
        Headers headers;
        headers.set("Content-Type", "audio/mpeg");
        headers.set("X-Content-Type-Options", "nosniff");
        FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat info {};
        ::fstat(file.get(), &info);
        Served served;
        served.response = serveFileContent(request, std::move(headers), std::move(file), info.st_size, mtime);
        served.hadBody = served.response.body != nullptr;
        if (served.hadBody) served.body = drainBody(*served.response.body);
        return served;
    }
    std::string slice(std::int64_t first, std::int64_t last) const {
        return content.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1));
    }
};

std::string headerOr(const Response& response, const char* name, std::string fallback = "<absent>") {
    const std::string* value = response.headers.get(name);
    return value ? *value : fallback;
}

TEST_F(RangeEngine, WholeFileWithoutRange) {
    Served served = serve({});
    EXPECT_EQ(served.response.status, 200);
    EXPECT_EQ(served.body, content);
    EXPECT_EQ(served.response.contentLength, 1000);
    EXPECT_EQ(headerOr(served.response, "Accept-Ranges"), "bytes");
    EXPECT_EQ(headerOr(served.response, "Last-Modified"), modifiedText);
    EXPECT_EQ(headerOr(served.response, "Content-Type"), "audio/mpeg");
    EXPECT_EQ(headerOr(served.response, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(headerOr(served.response, "Content-Range"), "<absent>");
}

TEST_F(RangeEngine, SingleRanges) {
    struct Case {
        const char* range;
        std::int64_t first, last;
    };
    const std::vector<Case> cases = {
        {"bytes=0-1", 0, 1},
        {"bytes=0-0", 0, 0},
        {"bytes=990-", 990, 999},
        {"bytes=0-", 0, 999},
        {"bytes=-10", 990, 999},
        {"bytes=-2000", 0, 999},              // a suffix longer than the file is the whole file
        {"bytes=995-2000", 995, 999},         // the last byte is clamped
        {"bytes=999-99999999999999999999", 999, 999},
        {"BYTES=5-6", 5, 6},                  // the unit is case-insensitive
        {"  bytes=5-6 , ", 5, 6},             // spaces and empty list elements are allowed
        {"bytes=5000-,7-8", 7, 8},            // unsatisfiable pieces are dropped
        {"bytes=0-99,50-149", 0, 149},        // overlapping pieces merge
        {"bytes=100-199,0-99", 0, 199},       // adjacent pieces merge in any order
        {"bytes=0-9,40-49", 0, 49},           // a small gap is cheaper sent than split
        {"bytes=0-,0-,0-,0-", 0, 999},        // repeats cannot multiply the file
    };
    for (const auto& c : cases) {
        Served served = serve({{"Range", c.range}});
        EXPECT_EQ(served.response.status, 206) << c.range;
        std::string expectedRange =
            "bytes " + std::to_string(c.first) + "-" + std::to_string(c.last) + "/1000";
        EXPECT_EQ(headerOr(served.response, "Content-Range"), expectedRange) << c.range;
        EXPECT_EQ(served.body, slice(c.first, c.last)) << c.range;
        EXPECT_EQ(served.response.contentLength, c.last - c.first + 1) << c.range;
        EXPECT_EQ(headerOr(served.response, "Content-Type"), "audio/mpeg") << c.range;
    }
}

TEST_F(RangeEngine, UnsatisfiableRangesGive416) {
    for (const char* range : {"bytes=1000-", "bytes=1000-1001", "bytes=-0", "bytes=5000-,1000-1000", "bytes=-0,-0"}) {
        Served served = serve({{"Range", range}});
        EXPECT_EQ(served.response.status, 416) << range;
        EXPECT_EQ(headerOr(served.response, "Content-Range"), "bytes */1000") << range;
        EXPECT_FALSE(served.hadBody) << range;
        EXPECT_EQ(served.response.contentLength, 0) << range;
        EXPECT_EQ(headerOr(served.response, "Accept-Ranges"), "bytes") << range;
    }
}

TEST_F(RangeEngine, InvalidOrAbusiveRangesServeTheWholeFile) {
    std::string manySmall = "bytes=";
    for (int i = 0; i < 2000; ++i) manySmall += std::to_string(i * 200 % 1000) + "-" + std::to_string(i * 200 % 1000) + ",";
    std::string seventeen = "bytes=";
    for (int i = 0; i < 17; ++i) seventeen += std::to_string(i * 100 % 1000) + "-" + std::to_string(i * 100 % 1000 + 1) + ",";
    const std::vector<std::string> ranges = {
        "bytes=abc", "bytes=5-2", "items=0-1", "bytes 0-1", "bytes=", "bytes=-", "bytes=1-2-3",
        "bytes=0x-1", "bytes=+1-2", "bytes=1 -2", "bytes=,", "=0-1", "bytes=-1-", "bytes=0-1,junk",
        manySmall, seventeen,
    };
    for (const auto& range : ranges) {
        Served served = serve({{"Range", range}});
        EXPECT_EQ(served.response.status, 200) << range.substr(0, 40);
        EXPECT_EQ(served.body, content) << range.substr(0, 40);
        EXPECT_EQ(headerOr(served.response, "Content-Range"), "<absent>") << range.substr(0, 40);
    }
}

TEST_F(RangeEngine, SeveralRangesGiveAMultipartBody) {
    Served served = serve({{"Range", "bytes=500-509,-5,0-1"}});
    ASSERT_EQ(served.response.status, 206);
    std::string type = headerOr(served.response, "Content-Type");
    const std::string prefix = "multipart/byteranges; boundary=";
    ASSERT_EQ(type.rfind(prefix, 0), 0u) << type;
    std::string boundary = type.substr(prefix.size());
    EXPECT_GE(boundary.size(), 20u);
    EXPECT_EQ(headerOr(served.response, "Content-Range"), "<absent>");

    // Parts come in ascending order, each with its own headers.
    std::string expected;
    const std::vector<std::pair<std::int64_t, std::int64_t>> parts = {{0, 1}, {500, 509}, {995, 999}};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto [first, last] = parts[i];
        expected += (i ? "\r\n--" : "--") + boundary + "\r\nContent-Type: audio/mpeg\r\nContent-Range: bytes " +
                    std::to_string(first) + "-" + std::to_string(last) + "/1000\r\n\r\n" + slice(first, last);
    }
    expected += "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(served.body, expected);
    EXPECT_EQ(served.response.contentLength, static_cast<std::int64_t>(expected.size()));

    // Every answer draws a fresh boundary.
    Served again = serve({{"Range", "bytes=500-509,-5,0-1"}});
    EXPECT_NE(headerOr(again.response, "Content-Type"), type);
}

TEST_F(RangeEngine, BodyReadsInSmallPiecesAcrossParts) {
    Request request;
    request.method = "GET";
    request.headers.add("Range", "bytes=0-299,700-999");
    Headers headers;
    headers.set("Content-Type", "audio/mpeg");
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    Response response = serveFileContent(request, std::move(headers), std::move(file), 1000, modified);
    ASSERT_TRUE(response.body);
    std::string pieces;
    char buffer[7];
    for (std::int64_t count; (count = response.body->read(buffer, sizeof buffer)) > 0;) {
        ASSERT_LE(count, 7);
        pieces.append(buffer, static_cast<std::size_t>(count));
    }
    EXPECT_EQ(static_cast<std::int64_t>(pieces.size()), response.contentLength);
    EXPECT_NE(pieces.find(slice(0, 299)), std::string::npos);
    EXPECT_NE(pieces.find(slice(700, 999)), std::string::npos);
}

TEST_F(RangeEngine, ConditionalRequests) {
    struct Case {
        const char* name;
        std::vector<Header> headers;
        int status;
    };
    const std::string before = formatHttpDate(modified - 1), after = formatHttpDate(modified + 3600);
    const std::vector<Case> cases = {
        {"modified since the same second", {{"If-Modified-Since", modifiedText}}, 304},
        {"modified since a later time", {{"If-Modified-Since", after}}, 304},
        {"modified since an earlier time", {{"If-Modified-Since", before}}, 200},
        {"modified since, RFC 850 form", {{"If-Modified-Since", "Tuesday, 14-Nov-23 22:13:20 GMT"}}, 304},
        {"modified since, asctime form", {{"If-Modified-Since", "Tue Nov 14 22:13:20 2023"}}, 304},
        {"modified since, not a date", {{"If-Modified-Since", "yesterday"}}, 200},
        {"unmodified since an earlier time", {{"If-Unmodified-Since", before}}, 412},
        {"unmodified since the same second", {{"If-Unmodified-Since", modifiedText}}, 200},
        {"unmodified since, not a date", {{"If-Unmodified-Since", "soon"}}, 200},
        {"none match any", {{"If-None-Match", "*"}}, 304},
        {"none match a tag overrides modified since", {{"If-None-Match", "\"v1\""}, {"If-Modified-Since", after}}, 200},
        {"match a tag we do not have", {{"If-Match", "\"v1\""}}, 412},
        {"match any", {{"If-Match", "*"}, {"If-Unmodified-Since", before}}, 200},
        {"412 wins over a range", {{"If-Unmodified-Since", before}, {"Range", "bytes=0-1"}}, 412},
        {"304 wins over a range", {{"If-Modified-Since", modifiedText}, {"Range", "bytes=0-1"}}, 304},
    };
    for (const auto& c : cases) {
        Served served = serve(c.headers);
        EXPECT_EQ(served.response.status, c.status) << c.name;
        if (c.status == 200) {
            EXPECT_EQ(served.body, content) << c.name;
        }
        if (c.status == 304 || c.status == 412) {
            EXPECT_FALSE(served.hadBody) << c.name;
            EXPECT_EQ(served.response.contentLength, 0) << c.name;
            EXPECT_EQ(headerOr(served.response, "Content-Type"), "<absent>") << c.name;
        }
        if (c.status == 304) {
            EXPECT_EQ(headerOr(served.response, "Last-Modified"), modifiedText) << c.name;
        }
    }
}

TEST_F(RangeEngine, IfRangeDecidesBetweenPartAndWhole) {
    struct Case {
        const char* name;
        std::string ifRange;
        int status;
    };
    const std::vector<Case> cases = {
        {"the same date", modifiedText, 206},
        {"an older date", formatHttpDate(modified - 1), 200},
        {"a newer date", formatHttpDate(modified + 1), 200},
        {"an entity tag", "\"abc\"", 200},
        {"a weak entity tag", "W/\"abc\"", 200},
        {"not a date", "whenever", 200},
    };
    for (const auto& c : cases) {
        Served served = serve({{"Range", "bytes=0-1"}, {"If-Range", c.ifRange}});
        EXPECT_EQ(served.response.status, c.status) << c.name;
        EXPECT_EQ(served.body, c.status == 206 ? slice(0, 1) : content) << c.name;
    }
}

TEST_F(RangeEngine, HeadSendsTheHeadersOfGetWithoutBody) {
    Served whole = serve({}, "HEAD");
    EXPECT_EQ(whole.response.status, 200);
    EXPECT_FALSE(whole.hadBody);
    EXPECT_EQ(whole.response.contentLength, 1000);
    EXPECT_EQ(headerOr(whole.response, "Content-Type"), "audio/mpeg");

    Served part = serve({{"Range", "bytes=0-1"}}, "HEAD");
    EXPECT_EQ(part.response.status, 206);
    EXPECT_FALSE(part.hadBody);
    EXPECT_EQ(part.response.contentLength, 2);
    EXPECT_EQ(headerOr(part.response, "Content-Range"), "bytes 0-1/1000");
}

TEST_F(RangeEngine, EmptyFileIsServedWholeEvenWhenARangeIsAsked) {
    writeFile(path, "");
    for (const char* range : {"", "bytes=0-", "bytes=-5"}) {
        Served served = serve(*range ? std::vector<Header>{{"Range", range}} : std::vector<Header>{});
        EXPECT_EQ(served.response.status, 200) << range;
        EXPECT_EQ(served.response.contentLength, 0) << range;
        EXPECT_EQ(served.body, "") << range;
    }
}

TEST_F(RangeEngine, UnknownModificationTimeSendsNoDateAndHonoursNoDateCondition) {
    Served served = serve({{"If-Modified-Since", modifiedText}}, "GET", 0);
    EXPECT_EQ(served.response.status, 200);
    EXPECT_EQ(headerOr(served.response, "Last-Modified"), "<absent>");
}

TEST_F(RangeEngine, FileThatShrinksUnderTheResponseReportsAReadError) {
    Request request;
    request.method = "GET";
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    Response response = serveFileContent(request, Headers{}, std::move(file), 1000, modified);
    ASSERT_EQ(::truncate(path.c_str(), 100), 0);
    std::string body;
    char buffer[64];
    std::int64_t count;
    while ((count = response.body->read(buffer, sizeof buffer)) > 0) body.append(buffer, static_cast<std::size_t>(count));
    EXPECT_EQ(count, -1);
    EXPECT_EQ(body, content.substr(0, 100));
}

TEST(HttpDate, FormatsAndReadsAllThreeForms) {
    EXPECT_EQ(formatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(formatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"})
        EXPECT_EQ(parseHttpDate(text), std::optional<std::int64_t>(784111777)) << text;
    for (std::int64_t seconds : {std::int64_t{0}, std::int64_t{951782400}, std::int64_t{1700000000},
                                 std::int64_t{4102444799}, std::int64_t{253402300799}})
        EXPECT_EQ(parseHttpDate(formatHttpDate(seconds)), std::optional<std::int64_t>(seconds)) << seconds;
    EXPECT_EQ(parseHttpDate("Thursday, 01-Jan-70 00:00:00 GMT"), std::optional<std::int64_t>(0));
    EXPECT_EQ(parseHttpDate("Monday, 01-Jan-24 00:00:00 GMT"), std::optional<std::int64_t>(1704067200));
}

TEST(HttpDate, RefusesWhatIsNotAnHttpDate) {
    for (const char* text : {"", "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 6 Nov 1994 08:49:37 GMT",
                             "Sun, 31 Feb 1994 08:49:37 GMT", "Sun, 06 Nov 1994 24:00:00 GMT",
                             "sun, 06 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMT ",
                             "Sun, 06 Nov 94 08:49:37 GMT", "1700000000", "Sun Nov 6 08:49:37 1994",
                             "Sun, 29 Feb 2100 00:00:00 GMT"})
        EXPECT_EQ(parseHttpDate(text), std::nullopt) << text;
    EXPECT_TRUE(parseHttpDate("Tue, 29 Feb 2000 00:00:00 GMT").has_value());
}

}  // namespace
}  // namespace orvina::http
