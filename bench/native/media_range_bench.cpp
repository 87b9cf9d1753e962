// Time to first byte of a range request near the end of a 200 MB track,
// through the loopback audio server and the media handler, as the audio
// element does when it seeks deep into a long file. Also reports the
// throughput of streaming the whole file.
//
//   media_range_bench [size-in-MB] [rounds]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/library/library_folder.h"
#include "host/media/audio_server.h"
#include "host/media/media_serving.h"

namespace {

using Clock = std::chrono::steady_clock;

int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends the request; gives the seconds to the first response byte and the body bytes read to the end.
bool timeRequest(int port, const std::string& text, double& firstByteSeconds, long long& bytes, double& totalSeconds) {
    int fd = connectTo(port);
    if (fd < 0) return false;
    auto begun = Clock::now();
    if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
        ::close(fd);
        return false;
    }
    std::vector<char> buffer(1 << 20);
    bytes = 0;
    bool first = true;
    for (;;) {
        pollfd poller{fd, POLLIN, 0};
        if (::poll(&poller, 1, 30000) <= 0) break;
        ssize_t count = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (count <= 0) break;
        if (first) {
            firstByteSeconds = std::chrono::duration<double>(Clock::now() - begun).count();
            first = false;
        }
        bytes += count;
    }
    totalSeconds = std::chrono::duration<double>(Clock::now() - begun).count();
    ::close(fd);
    return !first;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    using namespace orvina;
    long long megabytes = argc > 1 ? std::atoll(argv[1]) : 200;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 50;
    const long long size = megabytes << 20;

    std::string pattern = (std::filesystem::temp_directory_path() / "orvina-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const std::string root = pattern;
    const std::string id(64, 'a');
    {
        std::ofstream out(root + "/" + id + ".wav", std::ios::binary);
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
        for (long long written = 0; written < size; written += static_cast<long long>(block.size()))
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    auto opened = openLibrary(root);
    if (!opened.ok()) return 1;
    LibraryFolder& library = *opened.value();
    library.tracks.clear();
    (void)library.tracks.append(orvina::Track{id, "Bench", "", "", ".wav", ""});
    // The server's own speed: without the pace it keeps for the web engine,
    // the throughput figure would only repeat that pace.
    auto server = startAudioServer([&library](const http::Request& r) { return serveMedia(library, r); },
                                   AudioServerPacing{0, 0});
    if (!server.ok()) return 1;
    const std::string& base = server.value().baseUrl;
    std::string hostAndPort = base.substr(7, base.find('/', 7) - 7);
    int port = std::atoi(hostAndPort.substr(hostAndPort.find(':') + 1).c_str());
    std::string path = base.substr(base.find('/', 7)) + "/local/track/" + id;

    auto requestText = [&](const std::string& range) {
        return "GET " + path + " HTTP/1.1\r\nHost: " + hostAndPort + "\r\nRange: " + range +
               "\r\nConnection: close\r\n\r\n";
    };
    std::vector<double> openEnded, suffix;
    double firstByte = 0, total = 0;
    long long bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        // Open-ended ranges at varying offsets in the last 5 MB, as a seek sends them.
        long long offset = size - (5 << 20) + (static_cast<long long>(round) * 97 * 1024) % (4 << 20);
        if (!timeRequest(port, requestText("bytes=" + std::to_string(offset) + "-"), firstByte, bytes, total)) return 1;
        openEnded.push_back(firstByte * 1000);
        if (!timeRequest(port, requestText("bytes=-65536"), firstByte, bytes, total)) return 1;
        suffix.push_back(firstByte * 1000);
    }
    if (!timeRequest(port, requestText("bytes=0-"), firstByte, bytes, total)) return 1;
    double throughput = static_cast<double>(size) / total / 1e6;

    std::printf("file %lld MB, %d rounds\n", megabytes, rounds);
    std::printf("time to first byte, open-ended range in the last 5 MB: median %.3f ms, p95 %.3f ms, max %.3f ms\n",
                percentile(openEnded, 0.5), percentile(openEnded, 0.95), percentile(openEnded, 1.0));
    std::printf("time to first byte, last 64 KiB (suffix range):       median %.3f ms, p95 %.3f ms, max %.3f ms\n",
                percentile(suffix, 0.5), percentile(suffix, 0.95), percentile(suffix, 1.0));
    std::printf("whole file streamed: %lld bytes in %.3f s (%.0f MB/s)\n", bytes, total, throughput);

    server.value().running.reset();
    std::filesystem::remove_all(root);
    return 0;
}
