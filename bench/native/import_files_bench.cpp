// Import speed at real library sizes: the cost of each small file, its tags
// read through the helper, where import_bytes_bench measures the cost of each
// byte of large ones.
//
// How to run (release build; about 4 minutes on a two-core machine):
//   cmake -S . -B build/release-bench -DCMAKE_BUILD_TYPE=Release -DORVINA_BUILD_TESTS=OFF
//   cmake --build build/release-bench --target import_files_bench
//   (which builds the tag reader it uses; ORVINA_TAG_READER names another)
//   build/release-bench/bench/import_files_bench [--rounds 5] [WORKDIR]
//
// Measures, with medians of interleaved rounds (each round runs every case
// once, in a rotated order, each in a fresh library folder):
//   - 2,000 small tagged MP3s imported into an empty library, in files per second;
//   - 200 more imported into libraries of 0, 5,000, 10,000 and 20,000 tracks,
//     in milliseconds per file.
// Every import goes through the files dialog's path (a fake dialog answers
// with the paths), as the page's Import does, into a library opened and
// prepared as the app's start leaves it (prepareIndexHead, untimed). The load average is printed
// before and after, since the machine may be shared.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "common/base/digest.h"
#include "host/import/import.h"
#include "host/library/library_folder.h"
#include "host/library/library_index.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class PickingContext : public orvina::ImportDialogs {
public:
    std::vector<std::string> picks;
    orvina::Result<std::vector<std::string>> openFiles(const std::string&,
                                                       const std::vector<orvina::ImportFileTypes>&) override {
        return picks;
    }
    orvina::Result<std::vector<std::string>> openFolders(const std::string&) override { return picks; }
};

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

void appendSyncsafe(std::string& out, std::uint32_t size) {
    for (int shift = 21; shift >= 0; shift -= 7) out += static_cast<char>((size >> shift) & 0x7f);
}

void appendFrame(std::string& out, const char* id, const std::string& text) {
    std::uint32_t size = static_cast<std::uint32_t>(text.size() + 1);
    out += id;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xff);
    out += std::string(2, '\0');
    out += '\0';  // ISO-8859-1
    out += text;
}

// An ID3v2.3 tag with title, artist and album, then 40 MPEG-1 Layer III
// frames (128 kbit/s, 44.1 kHz) of silence, one byte made unique: about 17 KB.
std::string taggedMp3(int number, std::mt19937& random) {
    std::string frames;
    appendFrame(frames, "TIT2", "Song " + std::to_string(number));
    appendFrame(frames, "TPE1", "Artist " + std::to_string(number % 97));
    appendFrame(frames, "TALB", "Album " + std::to_string(number % 211));
    std::string file = "ID3";
    file += '\x03';
    file += '\0';
    file += '\0';
    appendSyncsafe(file, static_cast<std::uint32_t>(frames.size()));
    file += frames;
    for (int frame = 0; frame < 40; ++frame) {
        std::string data(417, '\0');
        data[0] = '\xff';
        data[1] = '\xfb';
        data[2] = '\x90';
        data[3] = '\x64';
        data[100] = static_cast<char>(random());
        file += data;
    }
    return file;
}

std::vector<std::string> makeSources(const std::string& folder, int count, int firstNumber, std::mt19937& random) {
    fs::create_directories(folder);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        std::string path = folder + "/" + std::to_string(100000 + i) + ".mp3";
        std::ofstream(path, std::ios::binary) << taggedMp3(firstNumber + i, random);
        paths.push_back(path);
    }
    return paths;
}

// A library folder whose index lists `size` tracks (their files are not
// needed for an import of other content).
void makeLibrary(const std::string& root, int size, std::mt19937& random) {
    fs::remove_all(root);
    fs::create_directories(root);
    std::vector<orvina::Track> tracks;
    tracks.reserve(size);
    for (int i = 0; i < size; ++i) {
        std::string seed = std::to_string(random()) + "/" + std::to_string(i);
        tracks.push_back(orvina::Track{orvina::sha256Hex(seed), "Existing song " + std::to_string(i),
                                       "Artist " + std::to_string(i % 300), "Album " + std::to_string(i % 1500),
                                       ".mp3", i % 3 == 0 ? "image/jpeg" : ""});
    }
    if (size > 0) std::ofstream(root + "/library.json", std::ios::binary) << orvina::encodeLibraryIndex(tracks);
}

// Seconds to import `paths` into the library at `root`.
double timeImport(const std::string& root, const std::vector<std::string>& paths) {
    auto opened = orvina::openLibrary(root);
    if (!opened.ok()) {
        std::fprintf(stderr, "open library: %s\n", opened.error().message.c_str());
        std::exit(1);
    }
    // As the app does in the background after start, before any import.
    orvina::prepareIndexHead(*opened.value());
    PickingContext context;
    context.picks = paths;
    std::mutex importMu;
    auto start = Clock::now();
    auto result = orvina::importFromDialog(*opened.value(), importMu, &context);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!result.ok() || result.value().Added != static_cast<int>(paths.size())) {
        std::fprintf(stderr, "import added %d of %zu\n", result.ok() ? result.value().Added : -1, paths.size());
        std::exit(1);
    }
    return seconds;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    std::string work;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            work = argument;
    }
    // Without the helper every file would keep its file name as its title,
    // unread, and the figures would leave out the tags.
    ::setenv("ORVINA_TAG_READER", ORVINA_TAG_READER_PATH, 0);
    if (::access(std::getenv("ORVINA_TAG_READER"), X_OK) != 0) {
        std::fprintf(stderr, "no tag reader at %s\n", std::getenv("ORVINA_TAG_READER"));
        return 1;
    }
    bool ownWork = work.empty();
    if (ownWork) {
        char pattern[] = "/var/tmp/orvina-library-bench-XXXXXX";
        if (!::mkdtemp(pattern)) return 1;
        work = pattern;
    }
    std::printf("load average at start: %s\n", loadAverage().c_str());

    std::mt19937 random(42);
    auto bulk = makeSources(work + "/bulk", 2000, 0, random);
    auto more = makeSources(work + "/more", 200, 1'000'000, random);
    const std::vector<int> sizes = {0, 5000, 10000, 20000};
    // The sources are on the same disk as the libraries: flushed now so that
    // no import pays for writing them.
    ::sync();

    std::vector<double> bulkRates;
    std::map<int, std::vector<double>> perFile;
    for (int round = 0; round < rounds; ++round) {
        // Cases in a rotated order, so that none always runs first or last.
        std::vector<int> order = {-1, 0, 1, 2, 3};
        std::rotate(order.begin(), order.begin() + round % order.size(), order.end());
        for (int item : order) {
            std::string root = work + "/library";
            if (item < 0) {
                makeLibrary(root, 0, random);
                ::sync();
                bulkRates.push_back(bulk.size() / timeImport(root, bulk));
            } else {
                makeLibrary(root, sizes[item], random);
                ::sync();
                perFile[sizes[item]].push_back(timeImport(root, more) * 1000 / more.size());
            }
            fs::remove_all(root);
        }
        std::printf("round %d done, load average %s\n", round + 1, loadAverage().c_str());
        std::fflush(stdout);
    }

    std::printf("\nimport of 2,000 small tagged MP3s into an empty library: %.0f files/s (median of %d)\n",
                median(bulkRates), rounds);
    std::printf("200 more into a library of N tracks, ms per file (median of %d):\n", rounds);
    for (int size : sizes) std::printf("  %6d tracks: %.2f ms\n", size, median(perFile[size]));
    std::printf("load average at end: %s\n", loadAverage().c_str());
    if (ownWork) fs::remove_all(work);
    return 0;
}
