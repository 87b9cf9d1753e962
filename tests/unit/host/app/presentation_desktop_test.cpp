// How a page report becomes a presentation state: edge names, the empty song,
// the local cover from the library and when an online cover is fetched.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "floating/presentation.h"
#include "host/app/desktop.h"
#include "tests/unit/floating/fake_presentation.h"

namespace orvina {
namespace {

using testing::ControlledFetch;
using testing::ShowRecorder;

const std::string kLocalId(64, 'a');
const std::string kBareLocalId = std::string(63, 'b') + "c";  // a track without a cover
const std::string kArtwork = "https://i.ytimg.com/vi/abcdefghijk/hqdefault.jpg";

// A library of two tracks, one with a cover, opened for `desktop`.
LibraryFolder& openTwoTracks(Desktop& desktop) {
    auto library = std::make_unique<LibraryFolder>();
    library->root = desktop.libraryRoot;
    (void)library->tracks.append(Track{kBareLocalId, "Bare", "Someone", "", ".mp3", ""});
    (void)library->tracks.append(Track{kLocalId, "Local", "Someone", "Album", ".mp3", "image/png"});
    // The cover's header (a 16 × 16 PNG): the lookup reads it to see that it is a picture of a size to show.
    std::filesystem::create_directories(library->root);
    std::ofstream(library->root + "/" + kLocalId + ".cover", std::ios::binary)
        << std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0", 29);
    desktop.libraryOpened(std::move(library));
    return *desktop.library().value()->folder;
}

struct PresentationDesktopTest : ::testing::Test {
    ControlledFetch fetches;
    ShowRecorder shows;
    Desktop desktop{(std::filesystem::temp_directory_path() / "orvina-presentation-test").string()};
    LibraryFolder& library = openTwoTracks(desktop);

    void TearDown() override {
        // Answer any fetch still waiting, so the presentation's tasks can end.
        for (std::size_t index = 0; index < fetches.callCount(); ++index) fetches.answer(index, "");
    }

    notchState present(FloatingPlayerReport report) {
        auto localCover = [this](const std::string& id) { return localCoverPath(library, id); };
        presentReport(desktop.notch, report, localCover, fetches.fetch(), shows.show());
        std::lock_guard lock(desktop.notch.mu);
        return desktop.notch.state;
    }
    std::string source() {
        std::lock_guard lock(desktop.notch.mu);
        return desktop.notch.source;
    }
};

TEST_F(PresentationDesktopTest, EdgeNamesOutsideTheFourBecomeTop) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"top", "top"}, {"bottom", "bottom"}, {"left", "left"}, {"right", "right"},
        {"Top", "top"}, {"middle", "top"},    {"", "top"},      {"left ", "top"},
    };
    for (const auto& [sent, shown] : cases) {
        EXPECT_EQ(present({true, sent, "", "", "", false, ""}).edge, shown) << "edge \"" << sent << "\"";
    }
}

TEST_F(PresentationDesktopTest, EmptyIdShowsTheProductNameAndFetchesNothing) {
    notchState state = present({true, "top", "", "A title", "An artist", true, kArtwork});
    EXPECT_EQ(state.title, "Orvina");
    EXPECT_EQ(state.artist, "");
    EXPECT_FALSE(state.selected);
    EXPECT_TRUE(state.playing);
    EXPECT_EQ(state.cover, "");
    EXPECT_EQ(source(), "");
    EXPECT_EQ(fetches.callCount(), 0u);
}

TEST_F(PresentationDesktopTest, LocalCoverWinsOverTheArtworkAddress) {
    notchState state = present({true, "top", kLocalId, "Local", "Someone", true, kArtwork});
    EXPECT_EQ(state.cover, library.root + "/" + kLocalId + ".cover");
    EXPECT_TRUE(state.selected);
    EXPECT_EQ(state.title, "Local");
    EXPECT_EQ(source(), "");
    EXPECT_EQ(fetches.callCount(), 0u);
}

// Cases where no local cover is found, so a valid artwork address is fetched.
TEST_F(PresentationDesktopTest, WithoutALocalCoverTheArtworkIsFetched) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"track without cover", kBareLocalId},
        {"upper-case id of a covered track", std::string(64, 'A')},
        {"unknown local id", std::string(64, 'f')},
        {"catalogue id", "abcdefghijk"},
    };
    std::size_t expectedCalls = 0;
    for (const auto& [name, id] : cases) {
        present({false, "top", "", "", "", false, ""});  // resets the source between cases
        notchState state = present({true, "top", id, "Song", "Artist", true, kArtwork});
        EXPECT_EQ(state.cover, "") << name;
        EXPECT_EQ(source(), kArtwork) << name;
        ASSERT_TRUE(fetches.waitForCalls(++expectedCalls)) << name;
        fetches.answer(expectedCalls - 1, "");
        ASSERT_TRUE(fetches.waitReturned(expectedCalls - 1)) << name;
    }
}

TEST_F(PresentationDesktopTest, ArtworkIsIgnoredWhenSwitchedOffOrRefused) {
    const std::vector<std::pair<std::string, FloatingPlayerReport>> cases = {
        {"switched off", {false, "top", "abcdefghijk", "Song", "Artist", true, kArtwork}},
        {"plain http", {true, "top", "abcdefghijk", "Song", "Artist", true, "http://i.ytimg.com/vi/a/b.jpg"}},
        // Which hosts may serve a picture is the fetch's to decide (they come from the answers).
        {"an explicit port", {true, "top", "abcdefghijk", "Song", "Artist", true, "https://i.ytimg.com:443/a.jpg"}},
        {"no address", {true, "top", "abcdefghijk", "Song", "Artist", true, ""}},
    };
    for (const auto& [name, report] : cases) {
        notchState state = present(report);
        EXPECT_EQ(state.enabled, report.enabled) << name;
        EXPECT_EQ(source(), "") << name;
    }
    EXPECT_EQ(fetches.callCount(), 0u);
}

// Without native entries registered, the real bound methods still store the
// state and call nothing.
TEST_F(PresentationDesktopTest, BoundMethodsWorkWithoutANativeFloatingPlayer) {
    desktop.DisplayNotch(true, "left", kLocalId, "Local", "Someone", false);
    desktop.FocusFloatingPlayer();
    std::lock_guard lock(desktop.notch.mu);
    EXPECT_EQ(desktop.notch.state.edge, "left");
    EXPECT_EQ(desktop.notch.state.cover, library.root + "/" + kLocalId + ".cover");
}

}  // namespace
}  // namespace orvina
