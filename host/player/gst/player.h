// The host's audio player: what the page's player object drives through the
// Player* bound methods, played with GStreamer. One song plays on a deck and
// the next one named follows it without a gap (or, with crossfading on and
// not inside an album, on the other deck while this one fades out).
//
// The methods may be called from any thread, in the order the page made the
// calls; each does its blocking part (finding a song's file and gains,
// following a stream's redirects) on the caller's thread or the player's own
// pool, and hands the rest to the main loop, where the decks live and their
// bus messages arrive. Nothing waits for the main loop.
//
// What the page hears, as events (name, detail), each detail with the
// "serial" of the load it belongs to: "loaded" {duration}, "duration"
// {duration}, "playing" {position}, "waiting", "time" {position} as each
// whole second of the song begins, "seeked" {position}, "ended", "error"
// {code, message, refused} (codes as the web's MediaError: 2 network, 3
// decode, 4 not supported or not found) and "trackchange" {address,
// duration} when the next song is heard. Positions and durations are seconds.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/base/result.h"
#include "common/base/worker_pool.h"
#include "common/http/http_client.h"
#include "host/player/playback_settings.h"
#include "host/player/player_source.h"
#include "host/player/song_gains.h"

namespace orvina::player {

struct PlayerHost {
    // The loopback audio server's base, so that its addresses name local songs.
    std::string localMediaBase;
    // The library's file of a local song, or why there is none. Caller's thread.
    std::function<Result<std::string>(const std::string& id)> songFile;
    // What Orvina measured of a local song; none when it has not. Caller's thread.
    std::function<SongGains(const std::string& id)> measuredGains;
    // Where streams may come from, asked at each stream. Caller's thread.
    std::function<StreamPolicy()> streamPolicy;
    // The page's events. Main thread.
    std::function<void(const std::string& name, const nlohmann::json& detail)> emit;
    // How stream addresses are followed (the suites reach their own servers).
    HttpClientOptions streamRequests;
};

class PlayerCore;

class Player {
public:
    // Returns at once: GStreamer starts on the player's own thread and the
    // decks are made on the main loop, and calls made meanwhile wait for
    // them. Should it not start, every load answers with an error that says why.
    static std::unique_ptr<Player> create(PlayerHost host);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // The song at `address` (the page's own address for it; "" empties the
    // player), paused at its start until play(). `serial` is the page's
    // count of loads, echoed in every event that belongs to this one.
    // `normalisation` is "off", "track" or "album" for this song.
    void load(const std::string& address, std::int64_t serial, const std::string& normalisation);
    // The song that follows the current one: "gapless" goes on into it
    // without a gap, "crossfade" overlaps the two when crossfading is on;
    // "" (or no address) lets the current song end.
    void next(const std::string& address, const std::string& transition, const std::string& normalisation);
    void play();
    void pause();
    // Stops: the sound card is let go, and play() starts the song from its start.
    void stop();
    void seek(double seconds);
    void setVolume(double volume);
    void setRate(double rate);
    void apply(const PlaybackSettings& settings);
    // A local song's measured gains, found while it may be playing or waiting.
    void measured(const std::string& id, const SongGains& gains);

private:
    explicit Player(PlayerHost host);
    // A song as the page names it, found on the caller's thread: a local
    // file, or a stream to follow on the pool.
    struct Named;
    Result<Named> name(const std::string& address, const std::string& normalisation);
    void resolveThen(Named named, std::function<void(Result<Named>)> then);

    PlayerHost host_;
    std::shared_ptr<PlayerCore> core_;  // main loop only, reached by queued work
    std::atomic<std::uint64_t> loads_{0};
    WorkerPool streams_{"stream addresses", {2, 16}};
};

}  // namespace orvina::player
