// Details read once: what an import reads goes into the details as it lists
// the songs, and the background fill, which reads only songs imported before
// the details existed, never reads those files again, even when it runs
// while the import lists them; it rests while a song plays and goes on, at
// full speed, once playback stops.
#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/details/details_service.h"
#include "host/import/import_run.h"
#include "tests/support/audio_fixtures.h"
#include "tests/unit/host/details/details_test_support.h"

namespace orvina {
namespace {

using detailstest::songId;

constexpr auto idleLimit = std::chrono::seconds(60);

struct Recorded {
    std::mutex mu;
    std::vector<nlohmann::json> changed;
    void take(const nlohmann::json& payload) {
        std::lock_guard lock(mu);
        if (payload.contains("changed"))
            for (const auto& detail : payload["changed"]) changed.push_back(detail);
    }
    std::set<std::string> changedIds() {
        std::lock_guard lock(mu);
        std::set<std::string> ids;
        for (const auto& detail : changed) ids.insert(detail["id"]);
        return ids;
    }
};

struct ImportAndFill : ::testing::Test {
    detailstest::TemporaryFolder folder;
    std::unique_ptr<LibraryFolder> library;
    Recorded recorded;
    std::atomic<int> fillReads{0};

    void SetUp() override { library = std::move(openLibrary(folder.path()).value()); }

    // Every file the fill reads is counted: the made-up songs through their
    // numbers, anything else through the tag reader.
    DetailsOptions counting(std::function<void()> onFirstRead = {}) {
        DetailsOptions options;
        options.fillDelay = std::chrono::milliseconds(0);
        options.batchSongs = 1000;
        options.readSong = [this, onFirstRead](int fd, std::size_t maxPictureBytes) -> Result<TagInfo> {
            if (fillReads++ == 0 && onFirstRead) onFirstRead();
            auto numbered = detailstest::readNumberedSong(fd, maxPictureBytes);
            if (numbered.ok() && numbered.value().song.track > 0) return numbered;
            return readTags(fd, maxPictureBytes, TagRead::song);
        };
        return options;
    }
};

TEST_F(ImportAndFill, TheFillNeverReadsWhatTheImportRead) {
    // Songs listed before the details existed: the fill's to read.
    detailstest::addSongs(*library, 0, 300);
    std::promise<void> imported;
    auto importedOnce = imported.get_future().share();
    DetailsService service(*library, [this](const nlohmann::json& payload) { recorded.take(payload); },
                           counting([importedOnce] { importedOnce.wait(); }));
    service.start();

    // The fill waits in its first read until the import below has listed its
    // songs, so that it walks on to them while their details are still queued.
    std::vector<ImportedSong> listed;
    {
        ImportRun run(*library);
        run.onListed([&](const std::vector<ImportedSong>& songs) {
            listed.insert(listed.end(), songs.begin(), songs.end());
            service.imported(songs);
        });
        run.importPicked({importtest::fixturePath("numbers-v23.mp3"), importtest::fixturePath("numbers.flac")});
        EXPECT_EQ(run.finish().Added, 2);
    }
    imported.set_value();
    ASSERT_TRUE(service.waitUntilIdle(idleLimit));

    EXPECT_EQ(fillReads.load(), 300) << "the fill read a file the import had read";
    ASSERT_EQ(listed.size(), 2u);
    auto page = nlohmann::json::parse(service.songDetails(300, 10).value());
    ASSERT_EQ(page["items"].size(), 2u);
    EXPECT_EQ(page["items"][0]["id"], listed[0].id);
    EXPECT_EQ(page["items"][0]["track"], 3);
    EXPECT_EQ(page["items"][0]["year"], 2019);
    EXPECT_EQ(page["items"][0]["codec"], "MP3");
    EXPECT_EQ(page["items"][1]["track"], 5);
    EXPECT_EQ(page["items"][1]["year"], 2018);
    // Every song reached the page once: the imported ones as they were stored.
    EXPECT_EQ(recorded.changedIds().size(), 302u);
}

TEST_F(ImportAndFill, TheFillRestsWhileASongPlays) {
    detailstest::addSongs(*library, 0, 50);
    std::atomic<bool> playing{true};
    DetailsOptions options = counting();
    options.playing = [&playing] { return playing.load(); };
    DetailsService service(*library, [this](const nlohmann::json& payload) { recorded.take(payload); },
                           std::move(options));
    service.start();

    // An import while it rests is stored all the same.
    detailstest::addSongs(*library, 50, 1);
    service.imported({ImportedSong{songId(50), {}}});
    for (auto waited = std::chrono::steady_clock::now(); recorded.changedIds().count(songId(50)) == 0;) {
        ASSERT_LT(std::chrono::steady_clock::now() - waited, idleLimit) << "the import's details never came";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(fillReads.load(), 0);

    playing = false;
    ASSERT_TRUE(service.waitUntilIdle(idleLimit));
    EXPECT_EQ(fillReads.load(), 50);
    EXPECT_EQ(recorded.changedIds().size(), 51u);
}

}  // namespace
}  // namespace orvina
