// The background measurement of songs' loudness, for normalisation: each
// library song without a ReplayGain tag is decoded once, at the lowest
// priority, and its integrated loudness (EBU R128, libebur128) and sample
// peak are handed on to be kept in song details. A song whose tags carry
// ReplayGain is only noted as such, early in its decoding. Nothing is ever
// written into an audio file.
//
// The scanner runs while normalisation is on, one song at a time on a
// thread of its own, and stops after the song in hand when it goes away.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "host/player/song_gains.h"

namespace orvina::player {

struct ScanSong {
    std::string id;
    std::string path;
};

struct LoudnessScanHost {
    // Up to `limit` songs whose loudness is not known yet, in library order.
    std::function<std::vector<ScanSong>(std::size_t limit)> pending;
    // What was found of one song. The scanner's thread.
    std::function<void(const ScanSong& song, const LoudnessResult& result)> found;
};

// Decodes the file at `path` and measures it; `stop` ends it early (as unreadable).
LoudnessResult measureLoudness(const std::string& path, const std::atomic<bool>& stop);

class LoudnessScanner {
public:
    explicit LoudnessScanner(LoudnessScanHost host) : host_(std::move(host)) {}
    ~LoudnessScanner();
    LoudnessScanner(const LoudnessScanner&) = delete;
    LoudnessScanner& operator=(const LoudnessScanner&) = delete;

    // Begins, or looks again for songs to measure (after an import). Any thread.
    void start();
    // Whether no song is left to measure; for tests.
    bool idle();

private:
    void run();

    LoudnessScanHost host_;
    std::mutex mu_;
    std::condition_variable wake_;
    bool started_ = false;
    bool again_ = false;
    bool working_ = false;
    std::atomic<bool> stopping_{false};
    std::unordered_set<std::string> looked_;  // the scanner's thread alone
    std::thread thread_;
};

}  // namespace orvina::player
