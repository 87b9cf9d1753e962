// The library opens on a thread of its own while the window starts: calls
// from the page and media requests made before it has opened wait for it and
// then answer from the opened library, or with the open's error.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/app/desktop.h"
#include "host/library/library_folder.h"

namespace orvina {
namespace {

// Long enough for a call that does not wait to have answered.
constexpr auto kAnswerTime = std::chrono::milliseconds(200);
// Long enough for any call to answer once the library is there.
constexpr auto kCallLimit = std::chrono::seconds(30);

const Track kSong{std::string(64, 'a'), "Early", "Someone", "Album", ".mp3", ""};
const std::string kSongBytes = "ID3 not really audio";

struct LibraryOpeningTest : ::testing::Test {
    std::string root;
    std::unique_ptr<Desktop> desktop;
    std::vector<shell::BoundMethod> methods;

    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvina-opening-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        ASSERT_TRUE(saveLibraryIndex(root, {kSong}).ok());
        std::ofstream(root + "/" + kSong.ID + kSong.Ext, std::ios::binary) << kSongBytes;
        desktop = std::make_unique<Desktop>(root);
        methods = boundMethods(*desktop);
    }
    void TearDown() override {
        desktop.reset();
        std::filesystem::remove_all(root);
    }

    // Calls a bound method on a thread of its own, as the shell does.
    std::future<Result<std::string>> call(const std::string& name, nlohmann::json arguments) {
        for (const auto& method : methods)
            if (method.name == name)
                return std::async(std::launch::async, [&method, arguments] { return method.invoke(arguments); });
        ADD_FAILURE() << "no bound method " << name;
        return {};
    }
    std::future<http::Response> mediaRequest(const std::string& path) {
        return std::async(std::launch::async, [this, path] { return desktop->serveMedia(http::Request{"GET", path, {}}); });
    }
};

// What is asked of the library before it has opened, and what must come back.
struct EarlyCall {
    std::string method;
    nlohmann::json arguments;
    std::function<void(const Result<std::string>&)> check;
};

TEST_F(LibraryOpeningTest, CallsBeforeTheOpenWaitAndAnswerFromTheOpenedLibrary) {
    const std::vector<EarlyCall> calls = {
        {"Library", nlohmann::json::array(),
         [](const Result<std::string>& answer) {
             ASSERT_TRUE(answer.ok()) << answer.error().message;
             auto tracks = nlohmann::json::parse(answer.value());
             ASSERT_EQ(tracks.size(), 1u);
             EXPECT_EQ(tracks[0]["id"], kSong.ID);
             EXPECT_EQ(tracks[0]["title"], "Early");
         }},
        {"SongDetails", nlohmann::json::array({0, 10}),
         [](const Result<std::string>& answer) {
             ASSERT_TRUE(answer.ok()) << answer.error().message;
             EXPECT_EQ(nlohmann::json::parse(answer.value())["total"], 1);
         }},
        {"Remove", nlohmann::json::array({std::string(64, 'f')}),
         [](const Result<std::string>& answer) { EXPECT_TRUE(answer.ok()) << answer.error().message; }},
    };
    std::vector<std::future<Result<std::string>>> answers;
    for (const auto& early : calls) answers.push_back(call(early.method, early.arguments));
    auto media = mediaRequest("/local/track/" + kSong.ID);

    for (std::size_t index = 0; index < calls.size(); ++index)
        EXPECT_EQ(answers[index].wait_for(kAnswerTime), std::future_status::timeout) << calls[index].method;
    EXPECT_EQ(media.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    desktop->libraryOpened(openLibrary(root));

    for (std::size_t index = 0; index < calls.size(); ++index) {
        ASSERT_EQ(answers[index].wait_for(kCallLimit), std::future_status::ready) << calls[index].method;
        SCOPED_TRACE(calls[index].method);
        calls[index].check(answers[index].get());
    }
    ASSERT_EQ(media.wait_for(kCallLimit), std::future_status::ready);
    http::Response response = media.get();
    EXPECT_EQ(response.status, 200);
    ASSERT_NE(response.body, nullptr);
    EXPECT_EQ(http::drainBody(*response.body), kSongBytes);
}

TEST_F(LibraryOpeningTest, CallsBeforeAFailedOpenAnswerWithItsError) {
    const std::vector<std::pair<std::string, nlohmann::json>> calls = {
        {"Library", nlohmann::json::array()},
        {"SongDetails", nlohmann::json::array({0, 10})},
        {"SongFile", nlohmann::json::array({kSong.ID})},
        {"Remove", nlohmann::json::array({kSong.ID})},
        {"Import", nlohmann::json::array()},
    };
    std::vector<std::future<Result<std::string>>> answers;
    for (const auto& [method, arguments] : calls) answers.push_back(call(method, arguments));
    auto media = mediaRequest("/local/track/" + kSong.ID);

    desktop->libraryOpened(makeError("read music library: unexpected end of input"));

    for (std::size_t index = 0; index < calls.size(); ++index) {
        ASSERT_EQ(answers[index].wait_for(kCallLimit), std::future_status::ready) << calls[index].first;
        auto answer = answers[index].get();
        ASSERT_FALSE(answer.ok()) << calls[index].first;
        EXPECT_EQ(answer.error().message, "read music library: unexpected end of input") << calls[index].first;
    }
    ASSERT_EQ(media.wait_for(kCallLimit), std::future_status::ready);
    EXPECT_EQ(media.get().status, 404);
    // A call made after the failure answers at once, the same way.
    auto late = call("Library", nlohmann::json::array()).get();
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error().message, "read music library: unexpected end of input");
    // The song on disk was left alone.
    EXPECT_TRUE(std::filesystem::exists(root + "/" + kSong.ID + kSong.Ext));
}

// The crash clean-up runs before anyone waiting is let go, so that the first
// answer already holds what it changed.
TEST_F(LibraryOpeningTest, WaitingCallsSeeTheLibraryAfterItsCleanUp) {
    auto answer = call("Library", nlohmann::json::array());
    const Track adopted{std::string(64, 'b'), "Adopted", "Someone", "Album", ".mp3", ""};
    desktop->libraryOpened(openLibrary(root), [&](LibraryFolder& library) {
        EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
        ASSERT_TRUE(LibraryChange(library).add({adopted}).ok());
    });
    ASSERT_EQ(answer.wait_for(kCallLimit), std::future_status::ready);
    auto text = answer.get();
    ASSERT_TRUE(text.ok()) << text.error().message;
    auto tracks = nlohmann::json::parse(text.value());
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[1]["id"], adopted.ID);
}

}  // namespace
}  // namespace orvina
