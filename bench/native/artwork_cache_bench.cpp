// Costs on the artwork path that need no network: a cache hit (which must be
// one file-status call, so that every page report for a song with a cached
// cover stays cheap) and the header probe of a full-size 2 MiB download.
// Usage: artwork_cache_bench [iterations]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/base/cancel_token.h"
#include "floating/artwork.h"
#include "floating/artwork_image.h"

using namespace orvina;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    const int iterations = argc > 1 ? std::atoi(argv[1]) : 100000;
    std::string root = (std::filesystem::temp_directory_path() / "orvina-artwork-bench").string();
    std::filesystem::remove_all(root);
    const std::string address = "https://i.ytimg.com/vi/abcdefghijk/hqdefault.jpg";
    const std::string path = artworkCachePath(root, address);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << std::string(4096, 'x');

    ArtworkClient client;
    auto context = CancelToken::create();
    auto started = Clock::now();
    for (int i = 0; i < iterations; ++i) {
        if (fetchArtwork(client, root, context, address) != path) {
            std::fprintf(stderr, "cache hit failed\n");
            return 1;
        }
    }
    double hitMicroseconds =
        std::chrono::duration<double, std::micro>(Clock::now() - started).count() / iterations;

    // A baseline JPEG: APP0, then a long APP1 segment, then the frame header near the end.
    std::string jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
    for (int i = 0; i < 31; ++i) jpeg += std::string("\xFF\xE1\xFF\xFF", 4) + std::string(0xFFFD, '\0');
    jpeg += std::string("\xFF\xC0\x00\x0B\x08\x01\xE0\x02\x80\x01\x01\x11\x00", 13);
    jpeg.resize(artworkBodyLimit, '\0');
    started = Clock::now();
    int accepted = 0;
    for (int i = 0; i < iterations; ++i) accepted += checkArtworkImage(jpeg).ok();
    double probeMicroseconds =
        std::chrono::duration<double, std::micro>(Clock::now() - started).count() / iterations;

    std::printf("cache hit: %.2f us per fetch (%d fetches)\n", hitMicroseconds, iterations);
    std::printf("jpeg header probe over 2 MiB with 32 segments: %.2f us (%d accepted)\n", probeMicroseconds, accepted);
    std::filesystem::remove_all(root);
    return 0;
}
