// The background loudness measurement: a tone's integrated loudness and
// peak come out as EBU R128 says, a file that is no audio is unreadable, and
// the scanner measures each pending song once and hands on what it found.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gst/gst.h>

#include "host/player/gst/loudness_scan.h"
#include "tests/support/test_files.h"

namespace orvina::player {
namespace {

using orvina::testing::TemporaryFolder;

// A 16-bit stereo WAV of a 1 kHz tone of `amplitude` (of full scale) in both channels.
std::string toneWav(double seconds, double amplitude, int rate = 48000) {
    auto frames = static_cast<std::uint32_t>(seconds * rate);
    std::string data;
    for (std::uint32_t index = 0; index < frames; ++index) {
        auto sample = static_cast<std::int16_t>(std::lround(32767 * amplitude * std::sin(2 * M_PI * 1000 * index / rate)));
        for (int channel = 0; channel < 2; ++channel) {
            data += static_cast<char>(sample & 0xff);
            data += static_cast<char>((sample >> 8) & 0xff);
        }
    }
    auto le = [](std::uint32_t value, int bytes) {
        std::string out;
        for (int byte = 0; byte < bytes; ++byte) out += static_cast<char>((value >> (8 * byte)) & 0xff);
        return out;
    };
    return "RIFF" + le(36 + static_cast<std::uint32_t>(data.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(2, 2) +
           le(rate, 4) + le(rate * 4, 4) + le(4, 2) + le(16, 2) + "data" + le(static_cast<std::uint32_t>(data.size()), 4) +
           data;
}

class LoudnessScanTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
    TemporaryFolder folder_;
};

TEST_F(LoudnessScanTest, ATonesLoudnessAndPeakAreMeasured) {
    struct Case {
        double amplitude;
    } cases[] = {{0.5}, {0.1}};
    std::atomic<bool> stop{false};
    for (const auto& test : cases) {
        std::string path = folder_.file("tone.wav");
        orvina::testing::writeFile(path, toneWav(4, test.amplitude));
        LoudnessResult result = measureLoudness(path, stop);
        ASSERT_EQ(result.kind, LoudnessResult::Kind::measured);
        // A sine in both channels reads, in LUFS, as its peak in dBFS (the
        // K-weighting leaves 1 kHz all but alone).
        EXPECT_NEAR(result.measured.lufs, 20 * std::log10(test.amplitude), 0.3) << test.amplitude;
        EXPECT_NEAR(result.measured.peak, test.amplitude, 0.01);
        EXPECT_NEAR(result.measured.seconds, 4, 0.01);
    }
    orvina::testing::writeFile(folder_.file("noise.wav"), "RIFF" + std::string(4000, 'x'));
    EXPECT_EQ(measureLoudness(folder_.file("noise.wav"), stop).kind, LoudnessResult::Kind::unreadable);
    EXPECT_EQ(measureLoudness(folder_.file("missing.wav"), stop).kind, LoudnessResult::Kind::unreadable);
}

TEST_F(LoudnessScanTest, TheScannerMeasuresEachPendingSongOnce) {
    orvina::testing::writeFile(folder_.file("a.wav"), toneWav(1, 0.5));
    orvina::testing::writeFile(folder_.file("b.wav"), toneWav(1, 0.25));
    std::mutex mu;
    std::vector<std::string> found;
    LoudnessScanHost host;
    // Nothing is ever stored here, so every look lists both again.
    host.pending = [&](std::size_t) {
        return std::vector<ScanSong>{{"a", folder_.file("a.wav")}, {"b", folder_.file("b.wav")}};
    };
    host.found = [&](const ScanSong& song, const LoudnessResult& result) {
        std::lock_guard lock(mu);
        found.push_back(song.id + (result.kind == LoudnessResult::Kind::measured ? " measured" : " other"));
    };
    LoudnessScanner scanner(host);
    scanner.start();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        {
            std::lock_guard lock(mu);
            if (found.size() >= 2 && scanner.idle()) break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    scanner.start();  // a look again finds nothing new
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard lock(mu);
    EXPECT_EQ(found, (std::vector<std::string>{"a measured", "b measured"}));
}

}  // namespace
}  // namespace orvina::player
