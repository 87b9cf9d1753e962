// The listener's edits and the re-reading of tags over a real library folder
// and database with a fake file reader: what an edit may say, one song and
// many edited, Undo, edits kept across a restart and a re-read until
// dropped, and a re-read that takes what a better reader finds.
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/details/details_service.h"
#include "host/details/song_edits.h"
#include "tests/unit/host/details/details_test_support.h"

namespace orvina {
namespace {

using detailstest::songId;
using detailstest::TemporaryFolder;

constexpr auto idleLimit = std::chrono::seconds(30);

// A reader whose title for song n is "<prefix> n": the prefix stands for
// how good the reader is, so a test can make it better.
struct Reader {
    // Held through a shared pointer so that a change to the text reaches the function a running
    // service already has. The text has no lock, so change it only while nothing is being read.
    std::shared_ptr<std::string> prefix = std::make_shared<std::string>("Tagged");
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);

    // Hands out shares of the state and not the Reader itself, so the function stays usable after
    // this object is gone.
    std::function<Result<TagInfo>(int, std::size_t)> function() const {
        auto prefix = this->prefix;
        auto reads = this->reads;
        return [prefix, reads](int fd, std::size_t limit) -> Result<TagInfo> {
            auto read = detailstest::readNumberedSong(fd, limit);
            if (!read.ok()) return read;
            ++*reads;
            // The fake reader gives track = number + 1; taking one off gets the song's number
            // back, so song 1 with track 2 is titled "Tagged 1".
            const int number = read.value().song.track - 1;
            read.value().title = *prefix + " " + std::to_string(number);
            read.value().artist = "Singer";
            read.value().album = "Record";
            read.value().song.year = 2001;
            read.value().song.genre = "Jazz";
            return read;
        };
    }
};

// Members are destroyed in reverse order of declaration: the service before the library it works
// on, and the folder last of all. The reader goes even before the service, which works because the
// service's function shares the reader's state.
struct Fixture {
    TemporaryFolder folder;
    std::unique_ptr<LibraryFolder> library;
    std::unique_ptr<DetailsService> service;
    Reader reader;

    explicit Fixture(int songs) {
        library = std::move(openLibrary(folder.path()).value());
        detailstest::addSongs(*library, 0, songs);
        start();
    }
    // As a start of the app: the library and its details opened anew.
    void restart() {
        // The service works on the library, so it must be gone before the library is replaced. The
        // reader stays, with whatever prefix the test gave it.
        service.reset();
        library = std::move(openLibrary(folder.path()).value());
        start();
    }
    void start() {
        DetailsOptions options;
        // Without delays and pauses the fill need not hold back, and the wait at the end lets a
        // test begin with its songs already read.
        options.fillDelay = std::chrono::milliseconds(0);
        options.pausePerSong = std::chrono::microseconds(0);
        options.libraryInterval = std::chrono::milliseconds(0);
        options.progressInterval = std::chrono::milliseconds(0);
        options.readSong = reader.function();
        options.tagReaderReady = [] { return success(); };
        service = std::make_unique<DetailsService>(*library, nullptr, std::move(options));
        service->start();
        ASSERT_TRUE(service->waitUntilIdle(idleLimit));
    }
    Track track(int n) { return *trackWithId(*library, songId(n)); }
    // Asks by position in the library, which equals the song's number because addSongs lists them
    // in order from 0.
    nlohmann::json detail(int n) {
        auto text = service->songDetails(n, 1);
        return nlohmann::json::parse(text.value())["items"][0];
    }
    nlohmann::json edit(std::vector<int> songs, const nlohmann::json& fields) {
        std::vector<std::string> ids;
        for (int n : songs) ids.push_back(songId(n));
        auto answer = service->editSongs(ids, fields);
        // A refused edit is recorded as a failure but the test goes on with null, since ASSERT_
        // cannot be used in a function that returns a value.
        EXPECT_TRUE(answer.ok()) << (answer.ok() ? "" : answer.error().message);
        return answer.ok() ? answer.value() : nlohmann::json();
    }
};

TEST(SongEdits, WhatAnEditMaySay) {
    struct Case {
        const char* fields;
        const char* error;  // empty: accepted
    } cases[] = {
        {R"({"title": "  New  ", "artist": "", "track": "3/12", "disc": 2, "year": "1999", "genre": null})", ""},
        {R"({"albumArtist": "Various", "album": "X"})", ""},
        {R"({"title": "   "})", "edit songs: a title cannot be empty"},
        {R"({"track": "three"})", "edit songs: track must be a number, or a number/total"},
        {R"({"disc": "1/"})", "edit songs: disc must be a number, or a number/total"},
        {R"({"year": "19999"})", "edit songs: year must be a year"},
        {R"({"year": "0"})", "edit songs: year must be a year"},
        {R"({"artist": 5})", "edit songs: artist must be text"},
        {R"({"rating": "5"})", "edit songs: unknown field rating"},
        {R"(["title"])", "edit songs: the fields must be an object"},
    };
    for (const auto& testCase : cases) {
        auto read = readEditRequest(nlohmann::json::parse(testCase.fields));
        // Success is turned into an empty text, so one comparison covers both accepted and refused
        // requests, down to the exact message.
        EXPECT_EQ(read.ok() ? std::string() : read.error().message, testCase.error) << testCase.fields;
    }
    auto longText = readEditRequest({{"album", std::string(1025, 'a')}});
    EXPECT_FALSE(longText.ok());

    auto read = readEditRequest(nlohmann::json::parse(R"({"title": "  New  ", "track": "3/12", "year": null})"));
    ASSERT_TRUE(read.ok());
    SongEdit edit = editedBy(SongEdit{}, read.value());
    EXPECT_EQ(edit[EditField::title], "New");
    EXPECT_EQ(edit[EditField::track], "3/12");
    // A null asks for the edit to be dropped, so nothing is set for the year, unlike an empty
    // text, which is an edit of its own.
    EXPECT_FALSE(edit[EditField::year]);
    SongProperties song;
    // The edit keeps "3/12" as text; applying it is what splits the number from the total.
    applyEdit(edit, song);
    EXPECT_EQ(song.track, 3);
    EXPECT_EQ(song.trackTotal, 12);
}

TEST(SongEdits, OneSongKeepsItsEditsAcrossARestartAndAReReadUntilDropped) {
    Fixture fixture(3);
    EXPECT_EQ(fixture.track(1).Title, "Tagged 1");
    const std::string audioBefore = detailstest::readFile(fixture.folder.path() + "/" + songId(1) + ".wav");

    // Genre is set to an empty text, which hides the file's "Jazz" instead of dropping the edit;
    // the details leave an empty genre out, as checked below.
    fixture.edit({1}, {{"title", "My Title"}, {"year", "1975"}, {"track", "4/9"}, {"genre", ""}});
    EXPECT_EQ(fixture.track(1).Title, "My Title");
    EXPECT_EQ(fixture.track(1).Artist, "Singer");
    EXPECT_EQ(fixture.detail(1)["year"], 1975);
    EXPECT_EQ(fixture.detail(1)["track"], 4);
    EXPECT_EQ(fixture.detail(1)["trackTotal"], 9);
    EXPECT_FALSE(fixture.detail(1).contains("genre"));
    EXPECT_EQ(fixture.track(0).Title, "Tagged 0");

    fixture.restart();
    EXPECT_EQ(fixture.track(1).Title, "My Title");
    EXPECT_EQ(fixture.detail(1)["year"], 1975);

    *fixture.reader.prefix = "Better";
    // An empty list of ids stands for the whole library, hence 3 songs done.
    auto outcome = fixture.service->rereadTags({}, nullptr, nullptr);
    EXPECT_EQ(outcome.done, 3);
    EXPECT_EQ(outcome.failed, 0);
    EXPECT_EQ(fixture.track(0).Title, "Better 0");
    EXPECT_EQ(fixture.track(1).Title, "My Title");
    EXPECT_EQ(fixture.detail(1)["year"], 1975);
    // The file says track 2 for this song, so 4 can only come from the edit.
    EXPECT_EQ(fixture.detail(1)["track"], 4);

    // Dropped, the title and the year are the file's again.
    fixture.edit({1}, {{"title", nullptr}, {"year", nullptr}});
    // This is "Better 1" and not "Tagged 1": the re-read took in the file's new title even while
    // the edit covered it.
    EXPECT_EQ(fixture.track(1).Title, "Better 1");
    EXPECT_EQ(fixture.detail(1)["year"], 2001);
    EXPECT_EQ(fixture.detail(1)["track"], 4);
    // The audio file and the song's id never changed.
    EXPECT_EQ(detailstest::readFile(fixture.folder.path() + "/" + songId(1) + ".wav"), audioBefore);
    // Opened a second time from the folder, so the title must have been written there and not only
    // held in memory.
    auto reopened = openLibrary(fixture.folder.path());
    EXPECT_EQ(reopened.value()->tracks.at(1).Title, "Better 1");
}

TEST(SongEdits, ManySongsGetOnlyTheFieldsGivenAndUndoPutsEachBack) {
    Fixture fixture(4);
    // An earlier edit on one of the three songs, so that undoing has to restore an edit for it and
    // drop one for the others.
    fixture.edit({2}, {{"album", "Own Album"}});
    auto answer = fixture.edit({0, 1, 2}, {{"album", "Collected"}, {"albumArtist", "Various"}});
    EXPECT_EQ(answer["changed"], 3);
    for (int n : {0, 1, 2}) {
        EXPECT_EQ(fixture.track(n).Album, "Collected");
        EXPECT_EQ(fixture.track(n).Title, "Tagged " + std::to_string(n));
        EXPECT_EQ(fixture.detail(n)["albumArtist"], "Various");
        EXPECT_EQ(fixture.detail(n)["year"], 2001);
    }
    EXPECT_EQ(fixture.track(3).Album, "Record");

    // Two groups: the songs that had no edits, and the one that had its album edited.
    ASSERT_EQ(answer["undo"].size(), 2u);
    // Each entry names the songs it is for and the fields that put them back. They go through the
    // ordinary edit, which here takes song numbers, so the ids are matched to numbers first.
    for (const auto& entry : answer["undo"]) {
        std::vector<std::string> ids = entry["ids"];
        std::vector<int> songs;
        for (int n = 0; n < 4; ++n)
            if (std::find(ids.begin(), ids.end(), songId(n)) != ids.end()) songs.push_back(n);
        fixture.edit(songs, entry["fields"]);
    }
    EXPECT_EQ(fixture.track(0).Album, "Record");
    EXPECT_EQ(fixture.track(1).Album, "Record");
    EXPECT_EQ(fixture.track(2).Album, "Own Album");
    EXPECT_FALSE(fixture.detail(0).contains("albumArtist"));
}

TEST(SongEdits, UnknownSongsAreRefusedAndChangeNothing) {
    Fixture fixture(2);
    // Song 0 exists and song 7 does not: one unknown id refuses the whole request, so song 0 must
    // keep its title.
    auto answer = fixture.service->editSongs({songId(0), songId(7)}, {{"title", "X"}});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, "edit songs: no such song in the library");
    EXPECT_EQ(fixture.track(0).Title, "Tagged 0");
}

TEST(TagRereading, TakesWhatABetterReaderFindsReportsAndCanBeCancelled) {
    Fixture fixture(5);
    *fixture.reader.prefix = "Fixed";
    std::vector<DetailsService::RereadProgress> heard;
    auto outcome = fixture.service->rereadTags({songId(1), songId(3)}, nullptr,
                                               [&](const DetailsService::RereadProgress& progress) { heard.push_back(progress); });
    EXPECT_EQ(outcome.total, 2);
    EXPECT_EQ(outcome.changed, 2);
    EXPECT_EQ(fixture.track(1).Title, "Fixed 1");
    EXPECT_EQ(fixture.track(3).Title, "Fixed 3");
    EXPECT_EQ(fixture.track(2).Title, "Tagged 2");
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().done, 2);

    // Read again with nothing new to find: nothing changes.
    EXPECT_EQ(fixture.service->rereadTags({songId(1)}, nullptr, nullptr).changed, 0);

    auto cancel = CancelToken::create();
    // Cancelled before the call, so the result does not depend on timing: none of the five songs
    // is done.
    cancel->cancel();
    auto stopped = fixture.service->rereadTags({}, cancel, nullptr);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(stopped.done, 0);
}

}  // namespace
}  // namespace orvina
