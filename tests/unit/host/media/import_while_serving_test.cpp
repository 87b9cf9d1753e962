// Imports running while the media handler serves the library and tracks are
// removed: whatever the handler answers with 200 must be the whole stored
// file of that id (its bytes hash to the id), and no import may be lost.
#include <sys/stat.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "common/base/digest.h"
#include "host/import/import.h"
#include "host/media/media_serving.h"
#include "tests/unit/host/media/media_test_support.h"

namespace orvina {
namespace {

// The result is compared as text with a track's ID, which works because the ID is itself the
// file's SHA-256 in hex.
std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return toHex(digest, sizeof digest);
}

TEST(ImportWhileServing, ServedTracksAreAlwaysWholeAndNoImportIsLost) {
    testing::TemporaryFolder folder, sources;
    auto opened = openLibrary(folder.path());
    ASSERT_TRUE(opened.ok());
    LibraryFolder& library = *opened.value();

    // A fixed seed gives the same bytes on every run. Random content keeps the source files
    // distinct, so each gets its own id and the final count can be exact.
    std::mt19937 random(11);
    auto sourceFile = [&](const std::string& name, std::size_t size) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        testing::writeFile(sources.file(name), bytes);
        return sources.file(name);
    };
    constexpr int seeded = 6, imported = 20;
    std::vector<std::string> seededIds;
    for (int i = 0; i < seeded; ++i) {
        ASSERT_TRUE(importFile(library, sourceFile("seed" + std::to_string(i) + ".mp3", 100000)).value());
        // Taking the last entry relies on an import appending its track, and on no other thread
        // running yet.
        seededIds.push_back(libraryTracks(library).back().ID);
    }
    // The sources are written before the threads start, so the generator stays on one thread and
    // the import loop below does nothing but import.
    std::vector<std::string> picks;
    for (int i = 0; i < imported; ++i) picks.push_back(sourceFile("new" + std::to_string(i) + ".ogg", 300000));

    std::atomic<bool> done{false};
    std::atomic<int> wrongBodies{0}, served{0};
    auto serve = [&] {
        while (!done) {
            // The loop walks a list taken earlier, so a track may be gone by the time it is
            // requested. That is why 404 is accepted below, while another status, or a 200 without
            // a body, counts as wrong.
            for (const auto& track : libraryTracks(library)) {
                http::Request request{"GET", "/local/track/" + track.ID, {}};
                http::Response response = serveMedia(library, request);
                if (response.status == 200 && response.body) {
                    ++served;
                    if (sha256Hex(http::drainBody(*response.body)) != track.ID) ++wrongBodies;
                } else if (response.status != 404) {
                    ++wrongBodies;
                }
            }
        }
    };
    std::thread server(serve);
    std::thread remover([&] {
        for (const auto& id : seededIds) EXPECT_TRUE(removeTrack(library, id).ok());
    });
    for (const auto& path : picks) EXPECT_TRUE(importFile(library, path).value());
    remover.join();
    // Set only once imports and removals have ended, so serving overlaps both. Joining the server
    // next makes the counters final before they are read.
    done = true;
    server.join();

    EXPECT_EQ(wrongBodies.load(), 0);
    EXPECT_GT(served.load(), 0);
    auto tracks = libraryTracks(library);
    // An assertion rather than an expectation, because the loop below indexes up to this size. The
    // seeded tracks are gone, leaving the new ones in import order, titled by file name without
    // extension.
    ASSERT_EQ(tracks.size(), static_cast<std::size_t>(imported));
    for (int i = 0; i < imported; ++i) EXPECT_EQ(tracks[i].Title, "new" + std::to_string(i));
}

}  // namespace
}  // namespace orvina
