// The library index format, opening the library, and the save and Remove
// paths, including a failing save and a save killed part-way.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/base/file_util.h"
#include "host/library/library_folder.h"
#include "host/library/library_index.h"

#include <nlohmann/json.hpp>

namespace orvina {
namespace {

namespace fs = std::filesystem;

// Tests the library index from its bytes up to whole-folder behaviour: encoding, lenient decoding,
// opening, saving and removing. Each test that touches the disk works in its own TemporaryFolder,
// which is deleted when the test ends. LibraryFixture first writes an index, audio files and
// covers, then opens them, so its tests can compare the list in memory with the files on disk. The
// last test forks a child that saves without end, kills it and checks what is left.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "orvina-library-XXXXXX").string();
        // mkdtemp writes the chosen name into pattern, which is why it needs the writable data and
        // not a constant. If it fails the path is empty.
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        // Deleting the entries needs the owner's rights on the folder, so they are restored first.
        // The error codes are ignored because a destructor must not throw.
        fs::permissions(path_, fs::perms::owner_all, ignored);
        fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A file that cannot be opened reads as an empty string, so a comparison with the expected bytes
// fails and nothing is thrown.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::vector<std::string> hiddenTemporaryFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        // rfind from position 0 can match only at the start, so this is a prefix test.
        if (name.rfind(".library-", 0) == 0) names.push_back(name);
    }
    return names;
}

std::string hexId(char digit) { return std::string(64, digit); }

// A square PNG's header, all that the cover lookup reads.
std::string pngHeader(std::uint32_t side) {
    // The length is given because the text holds zero bytes, at the first of which a plain C
    // string would end.
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // Width, then height, each as four bytes with the highest first: 24000 is 0x5DC0 and becomes
    // 00 00 5D C0.
    for (int twice = 0; twice < 2; ++twice)
        for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((side >> shift) & 0xFF);
    return bytes + std::string("\x08\x02\0\0\0", 5);
}

Track track(char digit, std::string title, std::string artist = "", std::string album = "", std::string ext = ".mp3",
            std::string art = "") {
    return Track{hexId(digit), std::move(title), std::move(artist), std::move(album), std::move(ext), std::move(art)};
}

// ---------------------------------------------------------------------------
// Encoding: exact bytes.

struct EncodingCase {
    const char* name;
    std::vector<Track> tracks;
    std::string expected;
};

// Builds the expected index by hand, so that the encoder is not checked against itself. The values
// come in already quoted and escaped. An empty list would give a line break between the brackets,
// so the empty library's "[]" is written out in the test instead.
std::string indexOf(const std::vector<std::array<std::string, 6>>& records) {
    std::string out = "[\n";
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        out += "  {\n    \"id\": " + r[0] + ",\n    \"title\": " + r[1] + ",\n    \"artist\": " + r[2] +
               ",\n    \"album\": " + r[3] + ",\n    \"ext\": " + r[4] + ",\n    \"art\": " + r[5] + "\n  }";
        // A comma follows every record but the last, and no line break follows the closing
        // bracket.
        out += i + 1 < records.size() ? ",\n" : "\n";
    }
    return out + "]";
}

TEST(LibraryIndexEncoding, WritesExactBytes) {
    const std::string a = "\"" + hexId('a') + "\"";
    const std::string b = "\"" + hexId('b') + "\"";
    const std::vector<EncodingCase> cases = {
        {"empty library", {}, "[]"},
        {"html characters in a title",
         {track('a', "Rock <&> Roll", "Band", "", ".flac", "image/png")},
         indexOf({{a, R"("Rock \u003c\u0026\u003e Roll")", R"("Band")", R"("")", R"(".flac")", R"("image/png")"}})},
        {"line and paragraph separators in an artist",
         {track('a', "T", "One\u2028Two\u2029Three")},
         indexOf({{a, R"("T")", R"("One\u2028Two\u2029Three")", R"("")", R"(".mp3")", R"("")"}})},
        {"quotes, backslash and control characters",
         {track('a', "say \"hi\" \\ now", "tab\there\nnew\rret", std::string("nul\x01\x1f\x7f", 6))},
         indexOf({{a, R"("say \"hi\" \\ now")", R"("tab\there\nnew\rret")", R"("nul\u0001\u001f)" "\x7f\"",
                   R"(".mp3")", R"("")"}})},
        {"other UTF-8 kept as is, stray bytes replaced one by one",
         {track('a', "Café ♫ 🎵", std::string("bad\xff\xc3", 5), std::string("\xed\xa0\x80", 3))},
         indexOf({{a, "\"Café ♫ 🎵\"", R"("bad\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd")", R"(".mp3")",
                   R"("")"}})},
        {"two tracks keep their order",
         {track('b', "Second"), track('a', "First")},
         indexOf({{b, R"("Second")", R"("")", R"("")", R"(".mp3")", R"("")"},
                  {a, R"("First")", R"("")", R"("")", R"(".mp3")", R"("")"}})},
    };
    for (const auto& c : cases) EXPECT_EQ(encodeLibraryIndex(c.tracks), c.expected) << c.name;
}

TEST(LibraryIndexEncoding, RoundTripsThroughTheDecoder) {
    // All these texts are valid UTF-8. Stray bytes are left out because the encoder replaces them,
    // so they could not come back equal.
    const std::vector<std::vector<Track>> libraries = {
        {},
        {track('a', "A <b> & c", "x\u2028y", "Älbum ✓", ".ogg", "image/webp")},
        {track('1', "quote \" slash / back \\", "ctl \x02\x1b", "", ".m4a"), track('2', "🎵", "", "", ".wav"),
         track('3', "")},
    };
    for (const auto& library : libraries) {
        auto decoded = decodeLibraryIndex(encodeLibraryIndex(library));
        ASSERT_TRUE(decoded.ok()) << decoded.error().message;
        EXPECT_EQ(decoded.value(), library);
    }
}

// ---------------------------------------------------------------------------
// Decoding: lenient reading and its errors.

TEST(LibraryIndexDecoding, ReadsLenientForms) {
    const std::string id = hexId('c');
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<Track> expected;
    };
    const std::vector<Case> cases = {
        {"null is an empty library", "null", {}},
        {"null with spaces", " \n null \n", {}},
        {"empty list", "[]", {}},
        {"missing keys stay empty", R"([{"id":")" + id + R"("}])", {Track{id, "", "", "", "", ""}}},
        {"extra keys are ignored",
         R"([{"id":")" + id + R"(","title":"T","plays":3,"tags":["x"],"extra":{"a":1}}])",
         {Track{id, "T", "", "", "", ""}}},
        {"keys match in any letter case",
         R"([{"ID":")" + id + R"(","Title":"T","ARTIST":"A","alBum":"B","Ext":".mp3","aRT":"image/png"}])",
         {Track{id, "T", "A", "B", ".mp3", "image/png"}}},
        {"null values read as empty", R"([{"id":")" + id + R"(","title":null,"art":null}])",
         {Track{id, "", "", "", "", ""}}},
        {"escapes are decoded", R"([{"title":"\u003c\u2028\ud83c\udfb5"}])",
         {Track{"", "<\u2028🎵", "", "", "", ""}}},
        {"empty objects", "[{},{}]", {Track{}, Track{}}},
    };
    for (const auto& c : cases) {
        auto decoded = decodeLibraryIndex(c.bytes);
        // value may be used only on a success, so a failure has to end the test here.
        ASSERT_TRUE(decoded.ok()) << c.name << ": " << decoded.error().message;
        EXPECT_EQ(decoded.value(), c.expected) << c.name;
    }
}

TEST(LibraryIndexDecoding, RefusesWhatIsNotAListOfObjectsWithText) {
    // The borders with the lenient forms matter: null is a library but not an element of one, and
    // an empty file is not null. A known key must hold text or null in whatever letter case it is
    // written, so "ID" with true is refused, while an unknown key may hold a number, list or
    // object.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty file", ""},
        {"truncated list", R"([{"id":"a")"},
        {"trailing garbage", "[] x"},
        {"an object", R"({"id":"a"})"},
        {"a string", R"("tracks")"},
        {"a number element", "[1]"},
        {"a null element", "[null]"},
        {"a list element", "[[]]"},
        {"a number value", R"([{"title":5}])"},
        {"a boolean value", R"([{"ID":true}])"},
        {"an object value", R"([{"art":{}}])"},
        {"invalid UTF-8", "[{\"title\":\"\xff\"}]"},
    };
    for (const auto& [name, bytes] : cases) {
        auto decoded = decodeLibraryIndex(bytes);
        ASSERT_FALSE(decoded.ok()) << name;
        EXPECT_FALSE(decoded.error().message.empty()) << name;
        // The JSON library starts its exception texts with this tag; the decoder's message must
        // not pass it on.
        EXPECT_EQ(decoded.error().message.find("[json.exception"), std::string::npos) << decoded.error().message;
    }
}

// ---------------------------------------------------------------------------
// Opening the library.

TEST(OpenLibrary, FirstStartCreatesTheFolderAndNoIndex) {
    TemporaryFolder folder;
    // Neither "config" nor the folder below it exists yet, so opening has to create both levels.
    std::string root = folder.path() + "/config/Orvina Music";
    auto opened = openLibrary(root);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    EXPECT_TRUE(libraryTracks(*opened.value()).empty());
    EXPECT_EQ(opened.value()->root, root);
    struct stat info {};
    ASSERT_EQ(::stat(root.c_str(), &info), 0);
    // The mask drops the file type bits from st_mode; what is left must give rights to the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(root + "/library.json"));
}

TEST(OpenLibrary, NullIndexIsEmptyAndTheNextSaveWritesAList) {
    TemporaryFolder folder;
    writeFile(folder.path() + "/library.json", "null");
    auto opened = openLibrary(folder.path());
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    LibraryFolder& libraryFolder = *opened.value();
    // An empty vector turns into a JSON list and not into null, which is what the page would
    // otherwise get.
    EXPECT_EQ(nlohmann::json(libraryTracks(libraryFolder)).dump(), "[]");
    ASSERT_TRUE(saveLibraryIndex(libraryFolder.root, {}).ok());
    EXPECT_EQ(readFile(folder.path() + "/library.json"), "[]");
}

TEST(OpenLibrary, LoadsTracksInOrder) {
    TemporaryFolder folder;
    // The ids stand in falling order, so a load that sorted them would show.
    std::vector<Track> library = {track('2', "B"), track('1', "A", "X", "Y", ".flac", "image/jpeg")};
    writeFile(folder.path() + "/library.json", encodeLibraryIndex(library));
    auto opened = openLibrary(folder.path());
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    EXPECT_EQ(libraryTracks(*opened.value()), library);
}

TEST(OpenLibrary, MalformedIndexIsAWrappedDecodingError) {
    for (std::string bytes : {"[{\"id\":", "{}", "[{\"title\":1}]"}) {
        TemporaryFolder folder;
        writeFile(folder.path() + "/library.json", bytes);
        auto opened = openLibrary(folder.path());
        ASSERT_FALSE(opened.ok()) << bytes;
        EXPECT_EQ(opened.error().message.rfind("read music library: ", 0), 0u) << opened.error().message;
        // The prefix alone would not say what is wrong; some cause has to follow it.
        EXPECT_GT(opened.error().message.size(), std::string("read music library: ").size());
    }
}

// Index files that once ended the start with a crash, a hang or an endless
// read: each is now a clear error, and quickly.
TEST(OpenLibrary, HostileIndexFilesAreClearErrors) {
    // The deep value sits under the unknown key "x", so the depth limit must hold for values that
    // are otherwise ignored.
    const std::string deep = R"([{"x":)" + std::string(200'000, '[') + std::string(200'000, ']') + R"(,"id":"a"}])";
    struct Case {
        const char* name;
        std::function<void(const std::string& index)> make;
        std::string error;  // the whole error after the index path, or after "read music library: "
    } cases[] = {
        {"a value 200,000 levels deep", [&](const std::string& index) { writeFile(index, deep); },
         "read music library: JSON nested deeper than 64 levels"},
        {"a FIFO", [](const std::string& index) { ASSERT_EQ(::mkfifo(index.c_str(), 0600), 0); },
         ": not a regular file"},
        {"a link to /dev/zero", [](const std::string& index) { ASSERT_EQ(::symlink("/dev/zero", index.c_str()), 0); },
         ": not a regular file"},
    };
    // Opening a FIFO for reading normally waits for a writer, and /dev/zero has no end, so these
    // two must be refused by their file type and not by reading them. The link shows that the type
    // of its target counts.
    for (const auto& c : cases) {
        TemporaryFolder folder;
        std::string index = folder.path() + "/library.json";
        c.make(index);
        auto opened = openLibrary(folder.path());
        ASSERT_FALSE(opened.ok()) << c.name;
        // An error that begins with a colon comes after the path, as in "read
        // <folder>/library.json: not a regular file". Decoding errors do not name the path and are
        // compared whole.
        if (c.error.starts_with(":"))
            EXPECT_EQ(opened.error().message, "read " + index + c.error) << c.name;
        else
            EXPECT_EQ(opened.error().message, c.error) << c.name;
    }
}

TEST(OpenLibrary, AnIndexWithAnObjectOf300000KeysOpens) {
    // Keys are looked up once each, so this costs its size and not its size squared.
    TemporaryFolder folder;
    // The id comes before the 300,000 unknown keys and the title after them, so both ends of the
    // object must be read.
    std::string text = R"([{"id":"a")";
    for (int i = 0; i < 300'000; ++i) text += ",\"k" + std::to_string(i) + "\":\"v\"";
    text += R"(,"title":"T"}])";
    writeFile(folder.path() + "/library.json", text);
    auto opened = openLibrary(folder.path());
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    EXPECT_EQ(libraryTracks(*opened.value()), (std::vector<Track>{Track{"a", "T", "", "", "", ""}}));
}

TEST(OpenLibrary, UnreadableIndexAndUncreatableFolderAreFileSystemErrors) {
    TemporaryFolder folder;
    // A folder where the index should be cannot be read as a file.
    fs::create_directory(folder.path() + "/library.json");
    auto unreadable = openLibrary(folder.path());
    ASSERT_FALSE(unreadable.ok());
    // The "read music library" prefix marks a decoding error; a failed read must not carry it.
    EXPECT_EQ(unreadable.error().message.find("read music library"), std::string::npos);

    // A plain file stands where a parent folder is needed, so creating the library folder fails
    // whatever rights the user has.
    writeFile(folder.path() + "/plain", "x");
    auto uncreatable = openLibrary(folder.path() + "/plain/library");
    ASSERT_FALSE(uncreatable.ok());
}

// ---------------------------------------------------------------------------
// save and Remove.

struct LibraryFixture : ::testing::Test {
    // Declared before the library and so destroyed after it: the folder is still there while the
    // library closes.
    TemporaryFolder folder;
    std::unique_ptr<LibraryFolder> libraryFolder;
    // One track for each cover case: Alpha's is small, Beta has none, and Gamma's is larger than a
    // picture may be.
    std::vector<Track> library = {track('a', "Alpha", "", "", ".mp3", "image/png"), track('b', "Beta", "", "", ".flac"),
                                  track('c', "Gamma", "", "", ".ogg", "image/jpeg")};

    void SetUp() override {
        // The index has to be on disk before openLibrary, which loads the list from it.
        writeFile(path("library.json"), encodeLibraryIndex(library));
        for (const auto& t : library) {
            writeFile(path(t.ID + t.Ext), "audio of " + t.Title);
            // Only the header states the size, so Gamma's cover claims 24000 pixels a side in a
            // file of a few bytes. The title after it makes the covers differ.
            if (!t.Art.empty()) writeFile(path(t.ID + ".cover"), pngHeader(t.Title == "Gamma" ? 24000 : 16) + t.Title);
        }
        auto opened = openLibrary(folder.path());
        // A fatal failure in SetUp keeps the test body from running with a null library.
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        libraryFolder = std::move(opened.value());
    }
    std::string path(const std::string& name) const { return folder.path() + "/" + name; }
};

TEST_F(LibraryFixture, SaveWritesTheIndexPrivatelyAndLeavesNoTemporaryFile) {
    // saveLibraryIndex gets only the folder and a list, so the open library's own tracks play no
    // part in what is written.
    std::vector<Track> changed = {track('d', "<New>")};
    ASSERT_TRUE(saveLibraryIndex(libraryFolder->root, changed).ok());
    EXPECT_EQ(readFile(path("library.json")), encodeLibraryIndex(changed));
    struct stat info {};
    ASSERT_EQ(::stat(path("library.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(hiddenTemporaryFiles(folder.path()).empty());
}

// The page's Library answer, written straight from the list: the same JSON
// as the list's bridge form, in index order, for any text a tag can hold.
TEST_F(LibraryFixture, TracksAsJsonAreTheBridgeFormOfTheList) {
    EXPECT_EQ(nlohmann::json::parse(libraryTracksJson(*libraryFolder)), nlohmann::json(library));
    const std::string first = "[{\"id\":\"" + hexId('a') + "\",\"title\":\"Alpha\",\"artist\":\"\",\"album\":\"\",\"ext\":\".mp3\","
                              "\"art\":\"image/png\"},";
    // Comparing parsed JSON cannot see spacing or the order of keys, so the first record's exact
    // text is checked as well.
    EXPECT_EQ(libraryTracksJson(*libraryFolder).substr(0, first.size()), first);
    std::vector<Track> odd = {track('d', "A <b> & \"c\" \\ \n\x01", "x\u2028y", "Älbum 🎵", ".ogg", "image/webp"),
                              track('e', std::string("bad\xff", 4))};
    ASSERT_TRUE(LibraryChange(*libraryFolder).replace(odd).ok());
    std::string text = libraryTracksJson(*libraryFolder);
    auto parsed = nlohmann::json::parse(text);
    // A plain dump throws on the stray byte 0xff. With replace it becomes U+FFFD, and the answer
    // must show the same.
    EXPECT_EQ(parsed, nlohmann::json::parse(nlohmann::json(odd).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
    ASSERT_TRUE(LibraryChange(*libraryFolder).replace({}).ok());
    EXPECT_EQ(libraryTracksJson(*libraryFolder), "[]");
}

// The answer is kept between calls; every change of the list, an import's
// add as much as a removal, must be seen by the next call.
TEST_F(LibraryFixture, TheKeptTracksJsonFollowsEveryChange) {
    auto asJson = [&] { return nlohmann::json::parse(libraryTracksJson(*libraryFolder)); };
    // This first call also fills the kept answer; without it the calls after the changes could not
    // catch a stale one.
    EXPECT_EQ(asJson(), nlohmann::json(libraryTracks(*libraryFolder)));
    Track added = track('e', "Added");
    writeFile(path(added.ID + added.Ext), "audio");
    ASSERT_TRUE(LibraryChange(*libraryFolder).add({added}).ok());
    EXPECT_EQ(asJson(), nlohmann::json(libraryTracks(*libraryFolder)));
    EXPECT_EQ(asJson().back()["id"], added.ID);
    ASSERT_TRUE(removeTrack(*libraryFolder, hexId('a')).ok());
    EXPECT_EQ(asJson(), nlohmann::json(libraryTracks(*libraryFolder)));
    // Three tracks, one added and one removed, make three again.
    EXPECT_EQ(asJson().size(), library.size());
}

TEST_F(LibraryFixture, FindMatchesIdsExactly) {
    // The result is the position in the list counted from 0, so the second track gives 1; -1 means
    // no match.
    EXPECT_EQ(findTrack(*libraryFolder, hexId('b')), 1);
    EXPECT_EQ(findTrack(*libraryFolder, hexId('B')), -1);
    EXPECT_EQ(findTrack(*libraryFolder, hexId('b') + " "), -1);
    EXPECT_EQ(findTrack(*libraryFolder, ""), -1);
}

// The floating player's cover lookup: a path only for a stored digest id
// whose track has a cover that is no larger than a picture may be; stored ids
// are lower case, so an upper-case one names no track.
TEST_F(LibraryFixture, LocalCoverPathOnlyForAStoredTrackWithACover) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {hexId('a'), path(hexId('a') + ".cover")},
        {hexId('c'), ""},                // 24,000 × 24,000 pixels
        {hexId('b'), ""},                // no cover
        {hexId('A'), ""},                // a stored id in upper case
        {hexId('f'), ""},                // not in the library
        {"abcdefghijk", ""},             // a catalogue id
        {"../" + hexId('a'), ""},        // no digest
        {"", ""},
    };
    for (const auto& [id, expected] : cases) EXPECT_EQ(localCoverPath(*libraryFolder, id), expected) << id;
}

TEST_F(LibraryFixture, RemoveDeletesTheRecordAndItsFiles) {
    ASSERT_TRUE(removeTrack(*libraryFolder, hexId('a')).ok());
    std::vector<Track> expected = {library[1], library[2]};
    EXPECT_EQ(libraryTracks(*libraryFolder), expected);
    EXPECT_EQ(readFile(path("library.json")), encodeLibraryIndex(expected));
    EXPECT_FALSE(fs::exists(path(hexId('a') + ".mp3")));
    EXPECT_FALSE(fs::exists(path(hexId('a') + ".cover")));
    // Gamma's cover belongs to another track and must outlive Alpha's removal.
    EXPECT_TRUE(fs::exists(path(hexId('c') + ".cover")));

    // A track without a cover, then the last one: the index becomes "[]".
    ASSERT_TRUE(removeTrack(*libraryFolder, hexId('b')).ok());
    ASSERT_TRUE(removeTrack(*libraryFolder, hexId('c')).ok());
    EXPECT_TRUE(libraryTracks(*libraryFolder).empty());
    EXPECT_EQ(readFile(path("library.json")), "[]");
    EXPECT_FALSE(fs::exists(path(hexId('b') + ".flac")));
    EXPECT_FALSE(fs::exists(path(hexId('c') + ".ogg")));
    EXPECT_FALSE(fs::exists(path(hexId('c') + ".cover")));
    EXPECT_TRUE(hiddenTemporaryFiles(folder.path()).empty());
}

TEST_F(LibraryFixture, RemoveOfAnUnknownIdChangesNothing) {
    std::string before = readFile(path("library.json"));
    struct stat old {};
    ::stat(path("library.json").c_str(), &old);
    // Removing an id that names no track counts as success. The last of these is a stored id short
    // of its first digit, so a match on part of an id would show.
    for (const std::string& id : {hexId('A'), hexId('f'), std::string(""), hexId('a').substr(1)}) {
        ASSERT_TRUE(removeTrack(*libraryFolder, id).ok()) << id;
    }
    EXPECT_EQ(libraryTracks(*libraryFolder), library);
    EXPECT_EQ(readFile(path("library.json")), before);
    struct stat now {};
    ::stat(path("library.json").c_str(), &now);
    // A save puts a new file in place by rename, which changes the inode number. The same number
    // shows that no save ran, which equal bytes alone could not.
    EXPECT_EQ(now.st_ino, old.st_ino) << "the index was rewritten";
    EXPECT_TRUE(fs::exists(path(hexId('a') + ".mp3")));
}

TEST_F(LibraryFixture, FailingSaveLeavesMemoryIndexAndFilesUnchanged) {
    // rename cannot replace a non-empty folder, even for root, so the save fails at its last step.
    fs::remove(path("library.json"));
    // SetUp has already loaded the list, so only the coming save meets the folder.
    fs::create_directory(path("library.json"));
    writeFile(path("library.json/keep"), "x");

    auto removed = removeTrack(*libraryFolder, hexId('a'));
    ASSERT_FALSE(removed.ok());
    EXPECT_NE(removed.error().message.find("rename"), std::string::npos) << removed.error().message;
    // The track must stay listed when the save fails, or memory and disk would hold different
    // libraries.
    EXPECT_EQ(libraryTracks(*libraryFolder), library);
    EXPECT_TRUE(fs::is_directory(path("library.json")));
    EXPECT_EQ(readFile(path("library.json/keep")), "x");
    // Files may go only after the index without them is saved; otherwise a failed save would leave
    // a listed track with no audio.
    EXPECT_TRUE(fs::exists(path(hexId('a') + ".mp3")));
    EXPECT_TRUE(fs::exists(path(hexId('a') + ".cover")));
    EXPECT_TRUE(hiddenTemporaryFiles(folder.path()).empty());
}

TEST_F(LibraryFixture, SaveIntoAMissingFolderFailsWithoutSideEffects) {
    // Unlike openLibrary, a save does not create its folder.
    auto saved = saveLibraryIndex(folder.path() + "/gone", library);
    ASSERT_FALSE(saved.ok());
    EXPECT_FALSE(fs::exists(folder.path() + "/gone"));
}

TEST_F(LibraryFixture, RemoveNeverDeletesOutsideTheLibraryForAMalformedStoredId) {
    // An edited index whose id climbs out of the folder: the record goes, the outside file stays.
    TemporaryFolder outside;
    writeFile(outside.path() + "/victim.mp3", "keep");
    // Both temporary folders lie side by side, so from the library folder this id and ".mp3" lead
    // to the victim file.
    std::string climbing = "../" + fs::path(outside.path()).filename().string() + "/victim";
    std::vector<Track> edited = {Track{climbing, "x", "", "", ".mp3", ""}};
    // The record is put straight into the list in memory, where it stands as if loaded from such
    // an index.
    libraryFolder->tracks.clear();
    ASSERT_TRUE(libraryFolder->tracks.append(edited[0]));
    ASSERT_TRUE(removeTrack(*libraryFolder, climbing).ok());
    EXPECT_TRUE(libraryTracks(*libraryFolder).empty());
    EXPECT_TRUE(fs::exists(outside.path() + "/victim.mp3"));
}

// ---------------------------------------------------------------------------
// A save killed at any moment leaves the old or the new index whole.

TEST(LibraryCrashSafety, KilledSavesNeverLeaveATornIndex) {
    constexpr int rounds = 25;
    constexpr auto longestRun = std::chrono::milliseconds(40);
    TemporaryFolder folder;
    // Two libraries of clearly different sizes, so a torn write cannot pass for either.
    std::vector<Track> small = {track('1', "small")};
    std::vector<Track> large;
    // Sixteen titles of 3000 characters make over 48,000 bytes, against a few hundred for the
    // small library.
    for (char digit : std::string("0123456789abcdef")) large.push_back(track(digit, std::string(3000, digit)));
    const std::string smallBytes = encodeLibraryIndex(small);
    const std::string largeBytes = encodeLibraryIndex(large);
    writeFile(folder.path() + "/library.json", smallBytes);

    // A fixed seed gives the same delays on each run, though where a kill lands in a save still
    // depends on the scheduler.
    std::mt19937 random(12345);
    // In microseconds, from 0 to 40,000. A very short delay may kill the child before its first
    // save, and then the index of the round before must still be whole.
    std::uniform_int_distribution<int> delay(0, static_cast<int>(longestRun.count() * 1000));
    for (int round = 0; round < rounds; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto opened = openLibrary(folder.path());
            // _exit ends the child without the exit handlers and buffered output it copied from
            // the test process. Code 3 means that opening failed, 4 that a save failed.
            if (!opened.ok()) ::_exit(3);
            // Even turns write the large library and odd ones the small, so successive saves
            // always change the file's size. The loop ends only by a failed save or the kill.
            for (unsigned turn = 0;; ++turn)
                if (!saveLibraryIndex(opened.value()->root, turn % 2 ? small : large).ok()) ::_exit(4);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        // Waiting makes sure that the child has ended, so nothing writes to the folder while it is
        // checked.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // If no signal ended the child, it left through _exit, and the message shows its 3 or 4.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself with " << WEXITSTATUS(status);

        std::string bytes = readFile(folder.path() + "/library.json");
        ASSERT_TRUE(bytes == smallBytes || bytes == largeBytes) << "round " << round << ": " << bytes.size() << " bytes";
        auto reopened = openLibrary(folder.path());
        // Opening must also succeed with a temporary file of the killed save still in the folder.
        ASSERT_TRUE(reopened.ok()) << reopened.error().message;
        // At most one hidden temporary file from the killed save; clear it for the next round.
        auto leftovers = hiddenTemporaryFiles(folder.path());
        // There is none if the kill fell between two saves.
        EXPECT_LE(leftovers.size(), 1u);
        for (const auto& name : leftovers) fs::remove(folder.path() + "/" + name);
    }
}

}  // namespace
}  // namespace orvina
