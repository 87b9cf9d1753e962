// One playbin3 with its filter chain: it plays a song and, handed the next
// one in time, goes on into it without closing the sound card's stream, so
// that nothing is added or lost at the junction. Two decks make a crossfade:
// the next song starts on the other deck while this one fades out.
//
// A deck is driven from the main loop; its bus messages come back there. The
// streaming threads touch only what `mu_` guards: the song handed over at
// "about-to-finish", the songs whose streams have not started yet, and the
// gain of the song in the chain (set at its stream's start and from its tags,
// so that a gain changes exactly at the junction).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <gst/gst.h>

#include "common/base/result.h"
#include "host/player/gst/filter_bin.h"
#include "host/player/playback_settings.h"
#include "host/player/song_gains.h"

namespace orvina::player {

// A song as the deck plays it.
struct DeckSong {
    std::string address;  // what the page named; the song change names it again
    std::string id;       // a local song's id; empty for a stream
    std::string uri;      // what GStreamer opens: a file:// address or the resolved https one
    SongGains measured;   // what Orvina measured of a local song
    Normalisation mode = Normalisation::off;  // the page's choice for this song
    bool stream = false;
    std::int64_t resolvedAt = 0;  // monotonic microseconds; a stream's signed address may not last
    bool handedOver = false;      // reached by a gapless hand-over rather than opened

    bool operator==(const DeckSong&) const = default;
};

class Deck {
public:
    using MessageHandler = std::function<void(Deck& deck, GstMessage* message)>;

    static Result<std::unique_ptr<Deck>> create(int index, MessageHandler onMessage);
    ~Deck();
    Deck(const Deck&) = delete;
    Deck& operator=(const Deck&) = delete;

    int index() const { return index_; }
    GstElement* pipeline() const { return playbin_; }

    // Main thread. Opens `song` from its start, paused; nothing plays until setPlaying.
    void open(DeckSong song);
    // Closes the song and the sound card's stream.
    void close();
    bool isOpen() const { return open_; }
    const DeckSong& song() const { return song_; }

    // The song to go on into at the end of this one, or none (the deck ends).
    void handOverNext(std::optional<DeckSong> next);
    // Whether a song has been handed over and the main loop has not taken it yet.
    bool handingOver();
    // The song whose stream has started since the last call, once.
    std::optional<DeckSong> takeStarted();
    // The main loop's view of the song playing moves on to `song`.
    void adopt(const DeckSong& song) { song_ = song; }

    void setState(GstState state);
    GstState targetState() const { return target_; }
    bool playing() const { return target_ == GST_STATE_PLAYING; }
    // Seconds into the song as heard, and its length; false while unknown.
    bool position(double& seconds) const;
    bool duration(double& seconds) const;
    bool seek(double seconds, double rate);
    void setVolume(double volume);
    // The listener's settings: the gain rules and the equalizer.
    void apply(const PlaybackSettings& settings);
    // A local song has been measured: its gain applies at once if it plays.
    void measured(const std::string& id, const SongGains& gains);

    // Fades, in the song's own time: in from silence at its start, out
    // from `startSeconds` on, or out from what is in the chain now, which
    // is heard once the sound card has played what it holds; gives where,
    // in the song's time, that fade ends.
    void fadeIn(double seconds);
    void fadeOutFrom(double startSeconds, double seconds);
    double fadeOutNow(double seconds);
    void endFade();

private:
    Deck(int index, MessageHandler onMessage) : index_(index), onMessage_(std::move(onMessage)) {}
    static void aboutToFinish(GstElement* playbin, gpointer self);
    static GstPadProbeReturn onChainData(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    static gboolean onBusMessage(GstBus* bus, GstMessage* message, gpointer self);
    // Streaming threads, with `mu_` held.
    void applyGainLocked();
    void readTagsLocked(const GstTagList* tags);

    const int index_;
    MessageHandler onMessage_;
    GstElement* playbin_ = nullptr;
    FilterBin filters_;
    GSource* busWatch_ = nullptr;
    DeckSong song_;  // main thread
    bool open_ = false;
    GstState target_ = GST_STATE_NULL;

    std::mutex mu_;
    std::optional<DeckSong> next_;
    std::deque<DeckSong> waiting_;  // given to playbin3, streams not yet started
    std::deque<DeckSong> started_;  // started, not yet taken by the main loop
    DeckSong inChain_;              // the song whose audio the chain carries
    SongGains tags_;                // what its tags say
    PlaybackSettings settings_;
    GstSegment segment_{};
    std::atomic<GstClockTime> chainTime_{0};  // stream time of the last buffer in the chain
};

}  // namespace orvina::player
