// Playlist files read and written: which entries of an M3U or XSPF file name
// local files and which name nothing here, the playlist's name, and the
// text written for a playlist of the library's files read back the same.
#include <gtest/gtest.h>

#include "common/base/file_uri.h"
#include "host/playlists/playlist_files.h"

namespace orvina {
namespace {

// Runs playlist text through the parsers, and a list of songs through the writers and back through
// the parsers. Both parsers take the text, the folder that relative entries start from and a name
// to fall back on; they give the name, the local paths in file order and a count of the entries
// left out. parseXspf can fail on malformed XML, so its result is checked first, while parseM3u
// returns its contents directly. The file URI and path helpers are tested last.
TEST(PlaylistFiles, FormatsByExtensionInAnyCase) {
    EXPECT_EQ(playlistFormatOf("/a/b.m3u"), PlaylistFormat::m3u);
    EXPECT_EQ(playlistFormatOf("/a/b.M3U8"), PlaylistFormat::m3u);
    EXPECT_EQ(playlistFormatOf("list.xspf"), PlaylistFormat::xspf);
    EXPECT_FALSE(playlistFormatOf("/a.m3u/song.mp3"));
    EXPECT_FALSE(playlistFormatOf("/a/m3u"));
    EXPECT_FALSE(playlistFormatOf("/a/b.pls"));
}

TEST(PlaylistFiles, M3uEntriesResolveAgainstTheirFolder) {
    const char* text =
        "\xEF\xBB\xBF#EXTM3U\r\n"
        "#PLAYLIST:Road Trip\r\n"
        "#EXTINF:123,Artist - Title\r\n"
        "one.mp3\r\n"
        "  sub/../two.flac  \n"
        "\n"
        "/abs/three.ogg\n"
        "file:///abs/four%20%C3%A9.mp3\n"
        "file://localhost/abs/five.mp3\n"
        "file://elsewhere/abs/six.mp3\n"
        "https://example.org/stream.mp3\n"
        "Music\\Windows\\seven.mp3\n"
        "Artist: Eight.mp3\n";
    // The byte order mark, CR line ends, blank lines and outer spaces leave no trace in the paths.
    // Backslashes become slashes, percent escapes are decoded, and "Artist: Eight.mp3" stays a
    // file name despite its colon.
    PlaylistContents contents = parseM3u(text, "/lists", "fallback");
    EXPECT_EQ(contents.name, "Road Trip");
    EXPECT_EQ(contents.paths, (std::vector<std::string>{"/lists/one.mp3", "/lists/two.flac", "/abs/three.ogg",
                                                        "/abs/four \xC3\xA9.mp3", "/abs/five.mp3",
                                                        "/lists/Music/Windows/seven.mp3", "/lists/Artist: Eight.mp3"}));
    // The file URI with a foreign host and the https address; localhost counts as this machine.
    EXPECT_EQ(contents.elsewhere, 2);
    EXPECT_EQ(parseM3u("a.mp3\n", "/x", "Mine").name, "Mine");
}

TEST(PlaylistFiles, XspfLocationsAndTitle) {
    const char* text = R"(<?xml version="1.0" encoding="UTF-8"?>
<playlist version="1" xmlns="http://xspf.org/ns/0/">
  <title>Late &amp; Slow</title>
  <trackList>
    <track><location>file:///m/a%26b.mp3</location><title>A</title></track>
    <track>
      <title>Relative</title>
      <location>songs/c.flac</location>
    </track>
    <track><location>http://example.org/x.ogg</location></track>
    <track><title>No location</title></track>
    <track><location><![CDATA[/m/d <e>.wav]]></location></track>
  </trackList>
</playlist>)";
    auto contents = parseXspf(text, "/lists", "fallback");
    ASSERT_TRUE(contents.ok()) << contents.error().message;
    EXPECT_EQ(contents.value().name, "Late & Slow");
    EXPECT_EQ(contents.value().paths,
              (std::vector<std::string>{"/m/a&b.mp3", "/lists/songs/c.flac", "/m/d <e>.wav"}));
    // The http location and the track without a location both count, so skipped tracks can still
    // be reported.
    EXPECT_EQ(contents.value().elsewhere, 2);
    // An unclosed document is refused whole; the entries read before the break are not returned.
    for (const char* broken : {"<playlist>", "<playlist><trackList><track><location>x", "plain text"})
        EXPECT_FALSE(parseXspf(broken, "/", "x").ok()) << broken;
}

TEST(PlaylistFiles, WrittenPlaylistsReadBackInOrder) {
    // Path, title, artist, album and milliseconds. The second song has a line break, no artist and
    // no duration, and a path with characters that XML and URIs must escape.
    std::vector<PlaylistSong> songs = {
        {"/library/aaa.mp3", "First", "Band", "Record", 61'400},
        {"/library/b b & <c>.flac", "Second\nline", "", "", 0},
        {"/library/é.ogg", "Third", "Ärtist", "Album", 1000},
    };
    std::vector<std::string> paths;
    for (const auto& song : songs) paths.push_back(song.path);

    std::string m3u = writeM3u8("Mix\nTape", songs);
    // 61,400 ms is written as whole seconds, 61. A duration of 0 becomes -1, and a missing artist
    // drops the dash as well. Line breaks turn into spaces, since a raw one would end the
    // directive and leave the rest as an entry of its own.
    EXPECT_NE(m3u.find("#EXTINF:61,Band - First\n/library/aaa.mp3\n"), std::string::npos) << m3u;
    EXPECT_NE(m3u.find("#EXTINF:-1,Second line\n"), std::string::npos) << m3u;
    // The folder differs from the songs' own, so the paths match only if they were written
    // absolute.
    PlaylistContents fromM3u = parseM3u(m3u, "/elsewhere", "x");
    EXPECT_EQ(fromM3u.name, "Mix Tape");
    EXPECT_EQ(fromM3u.paths, paths);

    std::string xspf = writeXspf("Mix & Tape", songs);
    EXPECT_NE(xspf.find("<location>" + fileUri("/library/aaa.mp3") + "</location>"), std::string::npos);
    // XSPF keeps milliseconds, so nothing is rounded here.
    EXPECT_NE(xspf.find("<duration>61400</duration>"), std::string::npos);
    auto fromXspf = parseXspf(xspf, "/elsewhere", "x");
    ASSERT_TRUE(fromXspf.ok());
    EXPECT_EQ(fromXspf.value().name, "Mix & Tape");
    EXPECT_EQ(fromXspf.value().paths, paths);
}

TEST(FileUris, BothWays) {
    EXPECT_EQ(fileUri("/a b/c%d.mp3"), "file:///a%20b/c%25d.mp3");
    EXPECT_EQ(pathOfFileUri("file:///a%20b/c%25d.mp3"), "/a b/c%d.mp3");
    EXPECT_EQ(pathOfFileUri("FILE:/x"), "/x");
    // In turn: a foreign host, an encoded zero byte, an escape cut short, a query, another scheme
    // and a path that is not absolute.
    for (const char* refused : {"file://host/x", "file:///x%00y", "file:///x%2", "file:///x?y", "http://h/x", "file:x"})
        EXPECT_FALSE(pathOfFileUri(refused)) << refused;
    // A colon alone does not make a URI: a path with a slash before it and a name with a space
    // after it are both plain files.
    EXPECT_TRUE(looksLikeUri("https://x"));
    EXPECT_FALSE(looksLikeUri("/a:b"));
    EXPECT_FALSE(looksLikeUri("song.mp3"));
    EXPECT_FALSE(looksLikeUri("Artist: Song.mp3"));
    EXPECT_TRUE(looksLikeUri("file:/x"));
    // ".." takes away one folder of the base, while "." and doubled slashes vanish; at the root
    // ".." has nothing left to remove.
    EXPECT_EQ(absolutePath("../b/./c//d", "/x/y"), "/x/b/c/d");
    EXPECT_EQ(absolutePath("/..", "/x"), "/");
}

}  // namespace
}  // namespace orvina
