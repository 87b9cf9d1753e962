// The artwork address check, the redirect check, the cache file name and the
// picture header probe: everything about artwork that needs no network.
#include <gtest/gtest.h>

#include "common/base/digest.h"
#include "floating/artwork.h"
#include "floating/artwork_image.h"
#include "tests/support/image_fixtures.h"

namespace orvina {
namespace {

using namespace testing;

TEST(ArtworkAddress, AdmitsOnlyHttpsWithoutUserOrPort) {
    struct Case {
        const char* address;
        bool valid;
    } cases[] = {
        {"https://i.ytimg.com/vi/abc/hqdefault.jpg", true},
        {"HTTPS://I.YTIMG.COM/VI/ABC.JPG", true},
        {"https://cn2.shakespearetech.com/content/x/480x480.jpg", true},
        {"https://i.ytimg.com:/x", true},  // an empty port is no port
        {"http://i.ytimg.com/x.jpg", false},
        {"ftp://i.ytimg.com/x.jpg", false},
        {"https://user@i.ytimg.com/x", false},
        {"https://user:secret@i.ytimg.com/x", false},
        {"https://:secret@i.ytimg.com/x", false},
        {"https://@i.ytimg.com/x", false},
        {"https://i.ytimg.com:443/x", false},
        {"https://i.ytimg.com:8443/x", false},
        {"//i.ytimg.com/x", false},
        {"i.ytimg.com/x", false},
        {"", false},
        {"https://i.ytimg.com/a b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(validNotchArtwork(c.address), c.valid) << c.address;
}

TEST(ArtworkAddress, HostsAreTheImageHostsTheAudiusDomainsAndThoseAnAnswerNamed) {
    ContentHosts named;
    named.learn("https://cn2.shakespearetech.com/content/x/480x480.jpg", {"https://audius-creator-7.theblueprint.xyz/content/x/480x480.jpg"});
    struct Case {
        const char* host;
        bool allowed;
    } cases[] = {
        {"i.ytimg.com", true},
        {"lh3.googleusercontent.com", true},
        {"creatornode2.audius.co", true},
        {"a.b.staked.cloud", true},
        {"node.audius.org", true},
        {"cn2.shakespearetech.com", true},
        {"audius-creator-7.theblueprint.xyz", true},
        {"cn3.shakespearetech.com", false},
        {"audius.co", false},
        {"staked.cloud", false},
        {"notaudius.co", false},
        {"i.ytimg.com.evil.example", false},
        {"i.ytimg.com.", false},
        {"127.0.0.1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(artworkHostAllowed(c.host, &named), c.allowed) << c.host;
    EXPECT_FALSE(artworkHostAllowed("cn2.shakespearetech.com", nullptr));
}

TEST(ArtworkAddress, RedirectsStayOnAllowedHostsForAtMostTwoHops) {
    ContentHosts named;
    named.learn("https://cn1.bdnodes.net/content/x/480x480.jpg", {});
    EXPECT_TRUE(artworkRedirectCheck("https://i.ytimg.com/x", 1).ok());
    EXPECT_TRUE(artworkRedirectCheck("https://x.audius.co/x", 2).ok());
    EXPECT_TRUE(artworkRedirectCheck("https://cn1.bdnodes.net/x", 2, &named).ok());
    for (auto [target, requestsMade] : {std::pair{"https://i.ytimg.com/x", 3}, {"http://i.ytimg.com/x", 1},
                                        {"https://elsewhere.example/x", 1}, {"https://i.ytimg.com:443/x", 1},
                                        {"https://cn1.bdnodes.net/x", 1}}) {
        auto check = artworkRedirectCheck(target, static_cast<std::size_t>(requestsMade));
        ASSERT_FALSE(check.ok()) << target;
        EXPECT_EQ(check.error().message, "unsupported artwork redirect");
    }
}

TEST(ArtworkCache, NamesTheFileByTheAddressDigestOrByThePictureOnAnyHost) {
    EXPECT_EQ(artworkCachePath("/library", "abc"),
              "/library/Artwork/ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.cover");
    const std::string address = "https://i.ytimg.com/vi/Abc/0.jpg?x=Y";
    EXPECT_EQ(artworkCachePath("/library", address), artworkCachePath("/library", address));
    EXPECT_NE(artworkCachePath("/library", address), artworkCachePath("/library", "https://i.ytimg.com/vi/abc/0.jpg?x=Y"));
    EXPECT_NE(artworkCachePath("/library", address), artworkCachePath("/library", "https://i.ytimg.com/vi/Abc/0.jpg?x=y"));
    EXPECT_TRUE(artworkCachePath("relative", "abc").starts_with("/"));

    // An Audius picture is the same file on every storage node and after a redirect.
    const std::string id = "baeaaaiqsebhj4ooxpbpyq6oo6xiv7nqc4g4fzfgx7d7cxaq6bhc6gp4wh4xyq";
    const std::string picture = artworkCachePath("/library", "https://cn1.bdnodes.net/content/" + id + "/480x480.jpg");
    EXPECT_EQ(picture, artworkCachePath("/library", "https://creatornode2.audius.co/content/" + id +
                                                        "/480x480.jpg?allow_unhealthy=true"));
    EXPECT_EQ(picture, "/library/Artwork/" + sha256Hex(id + "/480x480.jpg") + ".cover");
    EXPECT_NE(picture, artworkCachePath("/library", "https://cn1.bdnodes.net/content/" + id + "/150x150.jpg"));
    for (const char* other : {"https://cn1.bdnodes.net/content/short/480x480.jpg",
                              "https://cn1.bdnodes.net/content/baeaaaiqsebhj4ooxpbpyq6oo6xiv7nqc4g4fz/480x480.png",
                              "https://cn1.bdnodes.net/elsewhere/baeaaaiqsebhj4ooxpbpyq6oo6xiv7nqc4g4fz/480x480.jpg"})
        EXPECT_EQ(contentPictureKey(other), "") << other;
}

TEST(ArtworkImage, AcceptsPngAndJpegUpToSixteenMillionPixels) {
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
    } cases[] = {
        {"png 4000x4000", pngHeader(4000, 4000), true},
        {"png 4001x4000", pngHeader(4001, 4000), false},
        {"png 1x16000000", pngHeader(1, 16000000), true},
        {"png zero width", pngHeader(0, 10), false},
        {"png wider than 2^31", pngHeader(0x80000000u, 1), false},
        {"png product beyond 32 bits", pngHeader(0x10000, 0x10000), false},
        {"png cut short", pngHeader(10, 10).substr(0, 20), false},
        {"jpeg baseline 4000x4000", jpegHeader(4000, 4000), true},
        {"jpeg 4001x4000", jpegHeader(4001, 4000), false},
        {"jpeg progressive", jpegHeader(640, 480, 0, 0xC2), true},
        {"jpeg zero height", jpegHeader(640, 0), false},
        {"jpeg cut inside the frame header", jpegHeader(640, 480).substr(0, 34), false},
        {"jpeg without a frame header", std::string("\xFF\xD8\xFF\xD9", 4), false},
        {"gif", gifHeader(100, 100), false},
        {"webp", webpHeader(100, 100), false},
        {"empty", "", false},
        {"text", "<html></html>", false},
    };
    for (const auto& c : cases) EXPECT_EQ(checkArtworkImage(c.bytes).ok(), c.accepted) << c.name;
}

TEST(ArtworkImage, JpegWalkSkipsTablesThatShareTheFrameMarkerRange) {
    // DHT (C4), JPG (C8) and DAC (CC) segments come before the real frame header.
    std::string bytes("\xFF\xD8", 2);
    for (char marker : {'\xC4', '\xC8', '\xCC'}) bytes += std::string("\xFF") + marker + std::string("\x00\x04\x00\x00", 4);
    bytes += std::string("\xFF\xFF\xC1\x00\x0B\x08\x01\xE0\x02\x80\x01\x01\x11\x00", 14);  // fill byte, then SOF1
    auto header = readImageHeader(bytes);
    ASSERT_TRUE(header.ok()) << header.error().message;
    EXPECT_EQ(header.value().format, ImageFormat::Jpeg);
    EXPECT_EQ(header.value().width, 640u);
    EXPECT_EQ(header.value().height, 480u);

    // A segment length that points past the end is an error, not a read past it.
    EXPECT_FALSE(readImageHeader(std::string("\xFF\xD8\xFF\xE0\xFF\xF0", 6)).ok());
    EXPECT_FALSE(readImageHeader(std::string("\xFF\xD8\xFF\xE0\x00\x01", 6)).ok());
}

}  // namespace
}  // namespace orvina
