// Song details at 20,000 songs.
//
// How to run (release build; about a minute on a two-core machine):
//   cmake -S . -B build/release-bench -DCMAKE_BUILD_TYPE=Release -DORVINA_BUILD_TESTS=OFF
//   cmake --build build/release-bench --target details_bench orvina-tag-reader
//   ORVINA_TAG_READER=build/release-bench/orvina-tag-reader build/release-bench/bench/details_bench [SONGS] [WORKDIR]
//
// Measures:
//   - the background fill of a library imported before the details database
//     existed: every song's file read through the tag-reading helper and
//     stored, in songs per second, as the app reads them while nothing
//     plays (at full speed, on a thread of low priority); while a song plays
//     the app's fill rests, which the second line checks;
//   - SongDetails answers for that library: pages of 5,000 (the largest the
//     page may ask) and of 200, in milliseconds each.
// The files are small WAVs with RIFF INFO and an "id3 " chunk, each a little
// different. The load average is printed before and after, since the
// machine may be shared.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/base/file_util.h"
#include "host/details/details_service.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string littleEndian(std::uint32_t value, int size) {
    std::string bytes;
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
}

std::string chunk(const std::string& id, const std::string& body) {
    std::string padded = body;
    if (padded.size() % 2) padded += '\0';
    return id + littleEndian(static_cast<std::uint32_t>(body.size()), 4) + padded;
}

// Two seconds of 8 kHz mono silence, numbered in its tags.
std::string songFile(int n) {
    std::string samples(2 * 8000 * 2, '\0');
    std::string format = littleEndian(1, 2) + littleEndian(1, 2) + littleEndian(8000, 4) + littleEndian(16000, 4) +
                         littleEndian(2, 2) + littleEndian(16, 2);
    std::string info = "INFO" + chunk("INAM", "Song " + std::to_string(n) + '\0') + chunk("IART", std::string("Artist") + '\0') +
                       chunk("ITRK", std::to_string(n % 20 + 1) + '\0') + chunk("ICRD", std::string("2001") + '\0');
    std::string body = "WAVE" + chunk("fmt ", format) + chunk("data", samples) + chunk("LIST", info);
    return "RIFF" + littleEndian(static_cast<std::uint32_t>(body.size()), 4) + body;
}

std::string songId(int n) {
    char id[65];
    std::snprintf(id, sizeof id, "%064x", n + 1);
    return id;
}

void printLoad(const char* when) {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

double fill(orvina::LibraryFolder& library, std::chrono::microseconds pause, int songs) {
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(orvina::joinPath(library.root, std::string(orvina::detailsFileName) + suffix));
    orvina::DetailsOptions options;
    options.fillDelay = std::chrono::milliseconds(0);
    options.pausePerSong = pause;
    auto start = Clock::now();
    orvina::DetailsService service(library, {}, options);
    service.start();
    if (!service.waitUntilIdle(std::chrono::minutes(30))) std::printf("fill did not finish\n");
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return songs / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    int songs = argc > 1 ? std::atoi(argv[1]) : 20000;
    std::string work = argc > 2 ? argv[2] : fs::temp_directory_path().string();
    std::string root = (fs::path(work) / "orvina-details-bench").string();
    fs::remove_all(root);
    auto opened = orvina::openLibrary(root);
    if (!opened.ok()) {
        std::fprintf(stderr, "%s\n", opened.error().message.c_str());
        return 1;
    }
    orvina::LibraryFolder& library = *opened.value();
    {
        std::vector<orvina::Track> tracks;
        for (int n = 0; n < songs; ++n) {
            orvina::Track track{songId(n), "Song " + std::to_string(n), "Artist", "", ".wav", ""};
            std::ofstream(orvina::joinPath(root, track.ID + track.Ext), std::ios::binary) << songFile(n);
            tracks.push_back(std::move(track));
        }
        orvina::LibraryChange change(library);
        if (!change.add(std::move(tracks)).ok()) return 1;
    }
    printLoad("before");
    std::printf("fill, %d songs, full speed: %.0f songs/s\n", songs, fill(library, std::chrono::microseconds(0), songs));
    {
        for (const char* suffix : {"", "-wal", "-shm"})
            fs::remove(orvina::joinPath(root, std::string(orvina::detailsFileName) + suffix));
        std::atomic<int> stored{0};
        orvina::DetailsOptions playing;
        playing.fillDelay = std::chrono::milliseconds(0);
        playing.playing = [] { return true; };
        orvina::DetailsService service(library, [&stored](const nlohmann::json& payload) {
            if (payload.contains("changed")) stored += static_cast<int>(payload["changed"].size());
        }, playing);
        service.start();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::printf("fill while a song plays: %d songs stored in 2 s\n", stored.load());
    }

    orvina::DetailsOptions options;
    options.fillDelay = std::chrono::hours(1);
    orvina::DetailsService service(library, {}, options);
    for (int size : {5000, 200}) {
        std::vector<double> times;
        for (int round = 0; round < 5; ++round) {
            for (int offset = 0; offset < songs; offset += size) {
                auto start = Clock::now();
                auto page = service.songDetails(offset, size);
                times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                if (!page.ok()) return 1;
            }
        }
        std::sort(times.begin(), times.end());
        std::printf("SongDetails pages of %d at %d songs: median %.1f ms, slowest %.1f ms\n", size, songs,
                    times[times.size() / 2], times.back());
    }
    printLoad("after");
    fs::remove_all(root);
    return 0;
}
