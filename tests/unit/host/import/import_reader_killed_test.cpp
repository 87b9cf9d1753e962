// An import while every tag reader is killed as soon as it starts (a
// listener's process killer, a slow start under load): no file is lost for
// it. Each song is listed under its file name, marked for a reading at the
// next start, and nothing counts as failed or refused. The process's helper
// is chosen once (ORVINA_TAG_READER), so this suite has a binary of its own.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/import/import.h"
#include "tests/support/audio_fixtures.h"

namespace orvina {
namespace {

namespace fs = std::filesystem;
using importtest::fixturePath;
using importtest::readFile;
using importtest::TemporaryFolder;
using importtest::writeFile;

class FolderDialog : public ImportDialogs {
public:
    std::vector<std::string> folders;
    Result<std::vector<std::string>> openFiles(const std::string&, const std::vector<ImportFileTypes>&) override {
        return std::vector<std::string>{};
    }
    Result<std::vector<std::string>> openFolders(const std::string&) override { return folders; }
};

TEST(ImportWithTheTagReaderKilled, EverySongIsListedUnderItsFileNameForALaterReading) {
    importtest::audioFixtureFolder();
    TemporaryFolder scratch;
    const std::string helper = scratch.path() + "/orvina-tag-reader";
    writeFile(helper, "#!/bin/sh\nkill -KILL $$\n");
    ::chmod(helper.c_str(), 0700);
    ::setenv("ORVINA_TAG_READER", helper.c_str(), 1);

    const std::string music = scratch.path() + "/Music";
    fs::create_directories(music + "/Album");
    writeFile(music + "/Album/one.mp3", readFile(fixturePath("tagged.mp3")));
    writeFile(music + "/two.flac", readFile(fixturePath("tagged.flac")));
    writeFile(music + "/notes.txt", "not a song");
    auto opened = openLibrary(scratch.path() + "/Orvina Music");
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    LibraryFolder& library = *opened.value();

    std::vector<nlohmann::json> events;
    std::vector<ImportedSong> listed;
    ImportControl control;
    control.report = [&](const nlohmann::json& payload) { events.push_back(payload); };
    control.listed = [&](const std::vector<ImportedSong>& songs) { listed.insert(listed.end(), songs.begin(), songs.end()); };
    FolderDialog dialogs;
    dialogs.folders = {music};
    std::mutex importMu;
    auto result = importFoldersFromDialog(library, importMu, &dialogs, &control);

    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(nlohmann::json(result.value()), nlohmann::json::parse(R"({"added":2,"duplicate":0,"failed":0})"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["phase"], "finished") << events.back().dump();
    EXPECT_EQ(events.back()["skipped"], 1) << events.back().dump();  // notes.txt, as not audio
    std::vector<std::string> titles;
    for (const Track& track : libraryTracks(library)) titles.push_back(track.Title);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"one", "two"}));
    ASSERT_EQ(listed.size(), 2u);
    for (const ImportedSong& song : listed) EXPECT_FALSE(song.tagsRead) << song.sourcePath;
}

}  // namespace
}  // namespace orvina
