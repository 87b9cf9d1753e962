// The journal beside library.json: what it replays at start, what it ignores
// (a stale journal, a line cut short), how adds, removes and folds keep the
// index and the memory list one library, and the clean-up of a folder that a
// crash left behind.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/base/digest.h"
#include "common/base/file_util.h"
#include "host/library/library_folder.h"
#include "host/library/library_index.h"
#include "host/library/library_journal.h"

namespace orvina {
namespace {

namespace fs = std::filesystem;

class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "orvina-journal-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

Track track(char digit, std::string title, std::string ext = ".mp3") {
    return Track{std::string(64, digit), std::move(title), "", "", std::move(ext), ""};
}

JournalRecord added(const Track& t) { return JournalRecord{JournalRecord::Kind::add, t, {}}; }
JournalRecord removed(const std::string& id) { return JournalRecord{JournalRecord::Kind::remove, {}, id}; }

// A library folder whose tracks' audio files exist, with a journal written
// through the real appender.
struct JournalFixture : ::testing::Test {
    Folder folder;

    void store(const Track& t) { writeFile(folder.file(t.ID + t.Ext), "audio " + t.Title); }

    void writeIndex(const std::vector<Track>& tracks) {
        writeFile(folder.file("library.json"), encodeLibraryIndex(tracks));
    }

    std::string indexDigest() {
        return fs::exists(folder.file("library.json")) ? sha256Hex(readFile(folder.file("library.json"))) : "";
    }

    void journal(const std::vector<JournalRecord>& records) {
        LibraryJournal appender;
        ASSERT_TRUE(appender.append(folder.path(), indexDigest(), records).ok());
    }

    std::vector<Track> opened() {
        auto library = openLibrary(folder.path());
        EXPECT_TRUE(library.ok()) << library.error().message;
        return library.ok() ? libraryTracks(*library.value()) : std::vector<Track>{};
    }
};

TEST_F(JournalFixture, ReplaysAddsAndRemovesOverTheIndexInOrder) {
    Track a = track('a', "A"), b = track('b', "B <&> \"quoted\"\n\u2028"), c = track('c', "C", ".flac");
    for (const auto& t : {a, b, c}) store(t);
    writeIndex({a});
    journal({added(b), removed(a.ID), added(c), added(b), removed(std::string(64, 'f'))});
    EXPECT_EQ(opened(), (std::vector<Track>{b, c}));
    // Opening writes nothing: another instance may own the folder.
    EXPECT_EQ(readFile(folder.file("library.json")), encodeLibraryIndex({a}));
}

TEST_F(JournalFixture, AJournalOnAnotherIndexIsStale) {
    Track a = track('a', "A"), b = track('b', "B");
    store(a);
    store(b);
    writeIndex({a});
    journal({added(b), removed(a.ID)});
    // library.json was written again after the journal (a fold whose delete of
    // the journal was cut short): its changes are in the index already.
    writeIndex({a, b});
    EXPECT_EQ(opened(), (std::vector<Track>{a, b}));
}

TEST_F(JournalFixture, ALineCutShortEndsTheJournal) {
    Track a = track('a', "A"), b = track('b', "B"), c = track('c', "C");
    for (const auto& t : {a, b, c}) store(t);
    journal({added(a), added(b)});
    const std::string whole = readFile(folder.file(journalFileName));
    const std::string last = encodeJournalRecord(added(c));
    // Every prefix of a third record, and the third record with one byte
    // changed, leave the first two.
    for (std::size_t cut = 0; cut < last.size(); ++cut) {
        writeFile(folder.file(journalFileName), whole + last.substr(0, cut));
        ASSERT_EQ(opened(), (std::vector<Track>{a, b})) << "cut at " << cut;
    }
    std::string damaged = last;
    damaged[damaged.size() / 2] ^= 0x01;
    writeFile(folder.file(journalFileName), whole + damaged + encodeJournalRecord(added(c)));
    EXPECT_EQ(opened(), (std::vector<Track>{a, b}));
    writeFile(folder.file(journalFileName), whole + last);
    EXPECT_EQ(opened(), (std::vector<Track>{a, b, c}));
    // A header cut short: nothing of it counts.
    writeFile(folder.file(journalFileName), whole.substr(0, 20));
    EXPECT_TRUE(opened().empty());
}

TEST_F(JournalFixture, AnAddWhoseFileIsMissingIsNotListed) {
    Track a = track('a', "A"), b = track('b', "B");
    store(a);
    journal({added(a), added(b), added(Track{"../escape", "x", "", "", ".mp3", ""})});
    EXPECT_EQ(opened(), (std::vector<Track>{a}));
}

TEST_F(JournalFixture, GroupsGoToTheJournalAndAFoldWritesTheIndex) {
    auto library = openLibrary(folder.path()).value();
    std::vector<LibraryDelta> deltas;
    library->onChange = [&](const LibraryDelta& delta) { deltas.push_back(delta); };
    Track a = track('a', "A"), b = track('b', "B"), c = track('c', "C");
    for (const auto& t : {a, b, c}) store(t);
    {
        LibraryChange change(*library);
        ASSERT_TRUE(change.reserve(a.ID));
        EXPECT_FALSE(change.reserve(a.ID)) << "claimed twice";
        ASSERT_TRUE(change.add({a, b}).ok());
        EXPECT_FALSE(change.reserve(b.ID)) << "listed already";
        ASSERT_TRUE(change.add({c}).ok());
    }
    // Listed and durable in the journal, not yet in an index.
    EXPECT_FALSE(fs::exists(folder.file("library.json")));
    EXPECT_EQ(opened(), (std::vector<Track>{a, b, c}));
    ASSERT_EQ(deltas.size(), 2u);
    EXPECT_EQ(deltas[0].added, (std::vector<Track>{a, b}));
    EXPECT_EQ(deltas[1].added, (std::vector<Track>{c}));

    ASSERT_TRUE(LibraryChange(*library).fold().ok());
    EXPECT_EQ(readFile(folder.file("library.json")), encodeLibraryIndex({a, b, c}));
    EXPECT_FALSE(fs::exists(folder.file(journalFileName)));

    // Remove writes the index at once and tells its id.
    ASSERT_TRUE(removeTrack(*library, b.ID).ok());
    EXPECT_EQ(readFile(folder.file("library.json")), encodeLibraryIndex({a, c}));
    ASSERT_EQ(deltas.size(), 3u);
    EXPECT_EQ(deltas[2].removed, std::vector<std::string>{b.ID});
    EXPECT_EQ(opened(), (std::vector<Track>{a, c}));
}

// A fold after adds alone writes only the new records after the file it
// knows (prepared at start, or written since); whatever the file was (our
// form, another program's, none), the result is the whole list's exact
// index, and the digest it keeps is the file's, so that a journal begun on
// it replays at the next start.
TEST_F(JournalFixture, FoldsAfterAddsWriteTheWholeIndexExactly) {
    Track a = track('a', "A"), b = track('b', "B <&>"), c = track('c', "C\u00e9"), d = track('d', "D");
    const std::vector<std::pair<const char*, std::string>> starts = {
        {"none", ""},
        {"empty", "[]"},
        {"ours", encodeLibraryIndex({a})},
        {"foreign", "[{\"id\":\"" + a.ID + "\",\"title\":\"A\",\"ext\":\".mp3\"}]"},
    };
    for (const auto& [name, start] : starts) {
        SCOPED_TRACE(name);
        // Removal deletes a track's file; each start has them all again.
        for (const auto& t : {a, b, c, d}) store(t);
        fs::remove(folder.file("library.json"));
        if (!start.empty()) writeFile(folder.file("library.json"), start);
        auto library = openLibrary(folder.path()).value();
        prepareIndexHead(*library);
        std::vector<Track> expected = libraryTracks(*library);
        for (const auto& group : std::vector<std::vector<Track>>{{b}, {c}}) {
            ASSERT_TRUE(LibraryChange(*library).add(group).ok());
            ASSERT_TRUE(LibraryChange(*library).fold().ok());
            expected.insert(expected.end(), group.begin(), group.end());
            EXPECT_EQ(readFile(folder.file("library.json")), encodeLibraryIndex(expected));
        }
        // Journaled on the digest the fold kept: replayed only when it is the file's.
        ASSERT_TRUE(LibraryChange(*library).add({d}).ok());
        expected.push_back(d);
        EXPECT_EQ(opened(), expected);
        ASSERT_TRUE(removeTrack(*library, d.ID).ok());
        ASSERT_TRUE(removeTrack(*library, c.ID).ok());
        ASSERT_TRUE(LibraryChange(*library).add({c}).ok());
        ASSERT_TRUE(LibraryChange(*library).fold().ok());
        expected.resize(expected.size() - 2);
        expected.push_back(c);
        EXPECT_EQ(readFile(folder.file("library.json")), encodeLibraryIndex(expected));
        EXPECT_EQ(opened(), expected);
    }
}

// The head a fold writes after is read back from the file; a file changed
// since it was written, of the same size or not, is written anew from the list.
TEST_F(JournalFixture, AFoldAfterTheFileChangedWritesTheListItself) {
    Track a = track('a', "A"), b = track('b', "B");
    for (const auto& t : {a, b}) store(t);
    const std::string ours = encodeLibraryIndex({a});
    std::string sameSize = ours;
    sameSize[sameSize.find("\"A\"") + 1] = 'Z';
    for (const std::string& changed : {sameSize, ours + " ", std::string()}) {
        writeFile(folder.file("library.json"), ours);
        auto library = openLibrary(folder.path()).value();
        prepareIndexHead(*library);
        if (changed.empty())
            fs::remove(folder.file("library.json"));
        else
            writeFile(folder.file("library.json"), changed);
        ASSERT_TRUE(LibraryChange(*library).add({b}).ok());
        ASSERT_TRUE(LibraryChange(*library).fold().ok());
        EXPECT_EQ(readFile(folder.file("library.json")), encodeLibraryIndex({a, b}));
        EXPECT_EQ(opened(), (std::vector<Track>{a, b}));
    }
}

TEST_F(JournalFixture, RemoveDuringAnImportNeitherLosesNorRevivesTracks) {
    Track a = track('a', "A"), b = track('b', "B"), c = track('c', "C");
    for (const auto& t : {a, b, c}) store(t);
    writeIndex({a});
    auto library = openLibrary(folder.path()).value();
    ASSERT_TRUE(LibraryChange(*library).add({b}).ok());
    // The removal of a journaled track folds everything else into the index.
    ASSERT_TRUE(removeTrack(*library, b.ID).ok());
    EXPECT_EQ(readFile(folder.file("library.json")), encodeLibraryIndex({a}));
    ASSERT_TRUE(LibraryChange(*library).add({c}).ok());
    EXPECT_EQ(opened(), (std::vector<Track>{a, c}));
    EXPECT_EQ(libraryTracks(*library), (std::vector<Track>{a, c}));
}

TEST_F(JournalFixture, AJournalLeftByAnEarlierRunIsFoldedBeforeNewAppends) {
    Track a = track('a', "A"), b = track('b', "B");
    store(a);
    store(b);
    journal({added(a)});
    auto library = openLibrary(folder.path()).value();
    // Appending to a file whose end may be damaged could hide the new
    // records; the index is written instead, and the old journal goes.
    ASSERT_TRUE(LibraryChange(*library).add({b}).ok());
    EXPECT_EQ(readFile(folder.file("library.json")), encodeLibraryIndex({a, b}));
    EXPECT_EQ(opened(), (std::vector<Track>{a, b}));
}

TEST_F(JournalFixture, AnUnwritableJournalFallsBackToTheIndex) {
    Track a = track('a', "A");
    store(a);
    auto library = openLibrary(folder.path()).value();
    fs::create_directories(folder.file(journalFileName) + "/blocker");
    ASSERT_TRUE(LibraryChange(*library).add({a}).ok());
    EXPECT_EQ(readFile(folder.file("library.json")), encodeLibraryIndex({a}));

    // Neither can be written: nothing changes.
    fs::remove(folder.file("library.json"));
    fs::create_directories(folder.file("library.json") + "/blocker");
    Track b = track('b', "B");
    store(b);
    EXPECT_FALSE(LibraryChange(*library).add({b}).ok());
    EXPECT_EQ(libraryTracks(*library), std::vector<Track>{a});
}

TEST_F(JournalFixture, RecoveryFoldsAndRemovesWhatACrashLeft) {
    Track a = track('a', "A"), b = track('b', "B");
    store(a);
    store(b);
    writeIndex({a});
    journal({added(b)});
    const std::string orphan = std::string(64, 'c') + ".ogg";
    writeFile(folder.file(orphan), "not listed");
    writeFile(folder.file(std::string(64, 'c') + ".cover"), "its cover");
    writeFile(folder.file(std::string(64, 'd') + ".cover"), "a cover without a track");
    writeFile(folder.file(a.ID + ".cover"), "a listed track's cover");
    writeFile(folder.file(std::string(64, 'e') + ".txt"), "not an audio name");
    writeFile(folder.file(std::string(64, 'E') + ".mp3"), "not a stored id");
    for (const char* name : {".import-abc", ".library-abc", ".artwork-abc"}) writeFile(folder.file(name), "x");
    fs::create_directories(folder.file("Artwork"));
    writeFile(folder.file("Artwork/.artwork-xyz"), "x");
    writeFile(folder.file("Artwork/kept.png"), "x");

    auto library = openLibrary(folder.path()).value();
    auto leftovers = recoverLibraryFiles(*library);
    ASSERT_TRUE(leftovers.ok()) << leftovers.error().message;
    EXPECT_EQ(leftovers.value().orphans, std::vector<std::string>{orphan});
    EXPECT_EQ(leftovers.value().temporariesRemoved, 4);
    EXPECT_EQ(readFile(folder.file("library.json")), encodeLibraryIndex({a, b}));
    EXPECT_FALSE(fs::exists(folder.file(journalFileName)));
    for (const char* gone : {".import-abc", ".library-abc", ".artwork-abc", "Artwork/.artwork-xyz"})
        EXPECT_FALSE(fs::exists(folder.file(gone))) << gone;
    EXPECT_FALSE(fs::exists(folder.file(std::string(64, 'd') + ".cover")));
    for (std::string kept : {orphan, std::string(64, 'c') + ".cover", a.ID + ".cover", std::string("Artwork/kept.png"),
                             std::string(64, 'e') + ".txt", std::string(64, 'E') + ".mp3"})
        EXPECT_TRUE(fs::exists(folder.file(kept))) << kept;
}

}  // namespace
}  // namespace orvina
