// Imports every file of a folder into a fresh library and reports the time,
// the bytes and the process's resident memory before and at its peak.
// Driven by bench/native/import_bytes_bench.sh, which sets the figures beside
// cp and sha256sum of the same large files: the cost of each byte, where
// import_files_bench measures the cost of each file.
//
// Usage: import_bytes_bench SOURCE_FOLDER LIBRARY_FOLDER [--copy-only]
//   --copy-only  runs only the copy-and-hash pass into LIBRARY_FOLDER, with no
//                flush, lock or index: the import's cost without durability
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "common/base/atomic_file.h"
#include "common/base/file_util.h"
#include "host/import/import.h"
#include "host/import/import_run.h"
#include "host/import/import_copy.h"

namespace {

// Current resident set in KiB, from /proc/self/status.
long residentKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    bool copyOnly = argc == 4 && std::string(argv[3]) == "--copy-only";
    if (argc != 3 && !copyOnly) {
        std::fprintf(stderr, "usage: import_bytes_bench SOURCE_FOLDER LIBRARY_FOLDER [--copy-only]\n");
        return 2;
    }
    std::vector<std::string> paths;
    std::uintmax_t totalBytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
        if (entry.is_regular_file()) {
            paths.push_back(entry.path().string());
            totalBytes += entry.file_size();
        }
    std::sort(paths.begin(), paths.end());

    auto opened = orvina::openLibrary(argv[2]);
    if (!opened.ok()) {
        std::fprintf(stderr, "open library: %s\n", opened.error().message.c_str());
        return 1;
    }
    auto& library = *opened.value();
    long before = residentKiB("VmRSS:");

    auto start = std::chrono::steady_clock::now();
    int added = 0;
    if (copyOnly) {
        orvina::FileCopier copier;
        for (const auto& path : paths) {
            orvina::FileDescriptor source(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            auto temp = orvina::AtomicFile::create(argv[2], ".import-");
            if (source.get() < 0 || !temp.ok()) return 1;
            auto copied = copier.copyAndHash(source.get(), temp.value().fd(), 786'432'001);
            if (!copied.ok()) return 1;
            ++added;
        }
    } else {
        // The files as one pick, grouped and flushed as the app imports them.
        orvina::ImportRun run(library);
        run.importPicked(paths);
        auto result = run.finish();
        for (const auto& failure : run.failures())
            std::fprintf(stderr, "%s: %s\n", failure.path.c_str(), failure.reason.c_str());
        if (result.Failed > 0) return 1;
        added = result.Added;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    long peak = residentKiB("VmHWM:");
    std::printf("files %d bytes %ju seconds %.3f rate_mib_s %.1f rss_before_kib %ld rss_peak_kib %ld rss_extra_kib %ld\n",
                added, totalBytes, seconds, totalBytes / seconds / 1048576.0, before, peak, peak - before);
    return 0;
}
