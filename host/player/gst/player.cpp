/*
 * Turns the page's playback requests into work on two decks, so that one song can play while
 * another opens, fades in or fades out. A Player call works out which song is meant, if any, and
 * posts the change to the GLib main loop, where PlayerCore keeps the state without a lock; a
 * stream's address is first resolved on a worker. Work posted before GStreamer has started waits
 * in the core and then runs in order. Each load takes a new generation number, and what arrives
 * for an older one is dropped. What the decks report comes back through onMessage and goes to the
 * page as events bearing the serial of its load.
 */
#include "host/player/gst/player.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <gst/gst.h>

#include "host/player/gst/deck.h"
#include "host/player/gst/stream_access.h"
#include "host/player/transitions.h"

namespace orvina::player {

namespace {

// Codes of the web's MediaError, which the page's player object passes on.
constexpr int kNetworkError = 2;
constexpr int kDecodeError = 3;
constexpr int kNotSupported = 4;

// The position goes out just after each whole second of the song begins.
constexpr double kTickLateSeconds = 0.015;
// While the next song of a hand-over is on its way to the sound card, the
// moment it is heard is looked for this often.
constexpr guint kChangeTickMilliseconds = 20;
// After a quick fade the deck it left is closed once the fade has been heard:
// what the chain fades, the sound card plays as late as it holds sound (a
// fifth of a second on a desktop, a second or two on a null sink), so the
// deck's own position tells, looked at this often, and never later than this.
constexpr guint kFadeWatchMilliseconds = 20;
// Measured against g_get_monotonic_time, which counts in microseconds, unlike the timers'
// milliseconds above.
constexpr std::int64_t kLongestFadeWatchMicroseconds = 4'000'000;

// The work is moved to the heap and belongs to the source: the destroy callback deletes it,
// whether it has run or the source was dropped first. Default priority, in place of an idle
// source's low one, keeps other main loop work from holding it back, and sources of equal priority
// run in the order they were attached.
void onMainLoop(std::function<void()> work) {
    auto* task = new std::function<void()>(std::move(work));
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, nullptr);
    // The main context holds its own reference after the attach, so only this function's is given
    // up here.
    g_source_unref(source);
}

// GLib makes a URI only of an absolute path; for a relative one it returns null, and the result
// here is empty.
std::string fileUri(const std::string& path) {
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri ? uri : "";
    g_free(uri);
    return text;
}

// Text that names no known mode counts as normalisation off, so a bad setting never keeps a song
// from playing.
Normalisation normalisationOf(const std::string& text) {
    auto mode = parseNormalisation(text);
    return mode.ok() ? mode.value() : Normalisation::off;
}

// The same failure reads differently by source: a resource error is a network error for a stream
// but "not supported" for a file, and data that cannot be decoded is a network error for a stream
// but a decode error for a file. A missing codec or an unknown type falls to the default, "not
// supported" for both. `error` must not be null.
int errorCode(const GError* error, bool stream) {
    if (error->domain == GST_RESOURCE_ERROR) return stream ? kNetworkError : kNotSupported;
    if (error->domain == GST_STREAM_ERROR) {
        switch (error->code) {
            case GST_STREAM_ERROR_DECODE:
            case GST_STREAM_ERROR_DEMUX:
            case GST_STREAM_ERROR_FAILED: return stream ? kNetworkError : kDecodeError;
            default: return kNotSupported;
        }
    }
    return kNotSupported;
}

}  // namespace

// A song on its way to a deck, with the source its address was read as. For a stream the song's
// uri stays unset until resolveThen has found it.
struct Player::Named {
    DeckSong song;
    PlayerSource source;
};

// Everything the main loop keeps of the playing song and the one to follow.
class PlayerCore : public std::enable_shared_from_this<PlayerCore> {
public:
    explicit PlayerCore(std::function<void(const std::string&, const nlohmann::json&)> emit)
        : emit_(std::move(emit)) {}
    // The timers carry a bare pointer to the core, so they have to be gone before it is.
    ~PlayerCore() { stopTimers(); }

    // Runs `work` now, or, while GStreamer is still starting, once it has.
    void run(std::function<void(PlayerCore&)> work) {
        // Both this and started() run on the main loop, so starting_ and the waiting list need no
        // lock.
        if (starting_) waiting_.push_back(std::move(work));
        else work(*this);
    }

    // GStreamer has started (or could not): the decks are made and what
    // waited for them runs, in order.
    void started(Result<void> initialised) {
        // A failure to start, or to make the decks, is only kept in failure_; the page hears it
        // from beginLoad, once for each load.
        if (initialised.ok()) {
            auto made = makeDecks();
            if (!made.ok()) failure_ = made.error().message;
        } else {
            failure_ = initialised.error().message;
        }
        starting_ = false;
        // The list is taken out before it runs, so work that calls run() again cannot alter the
        // vector being walked.
        auto waiting = std::move(waiting_);
        waiting_.clear();
        for (auto& work : waiting) work(*this);
    }

    // --- the page's requests, in order -------------------------------------

    void beginLoad(std::uint64_t generation, std::int64_t serial) {
        // First half of a load: the old song is ended at once, while the new one may still be
        // resolving. open(), empty() or fail() with the same generation completes it.
        if (!usable()) {
            // Without GStreamer nothing can play: each load hears why.
            generation_ = generation;
            serial_ = serial;
            emit("error", {{"code", kNotSupported}, {"message", failure_}, {"refused", false}});
            return;
        }
        // Must be read before the resets below, which overwrite the status and stopped_ it depends
        // on.
        bool wasPlaying = status_ == Status::ready && active().playing() && !stopped_;
        // Needs active_ as it still stands, since it closes the other deck and ends the fade
        // planned on the active one.
        cancelCrossfade();
        clearChange();
        generation_ = generation;
        serial_ = serial;
        status_ = Status::resolving;
        // The new song starts only if play() comes after this; coming before the song is ready,
        // that call just sets the wish again and settled() acts on it.
        wantPlaying_ = false;
        stopped_ = ended_ = false;
        pendingSeek_.reset();
        duration_ = 0;
        next_.reset();
        stopTick();
        quickFade_ = wasPlaying && settings_.crossfadeSeconds > 0;
        // With two decks a song still fading must give way. If deck 0 is fading and deck 1
        // playing, deck 0 is closed here, deck 1 becomes the fading one and deck 0 takes the new
        // song.
        closeFading();
        if (quickFade_) {
            // A manual change while crossfading is on: the song playing fades
            // out quickly on its deck while the new one opens on the other.
            fading_ = active_;
            double heardOut = active().fadeOutNow(kSkipFadeSeconds);
            active_ = 1 - active_;
            active().close();
            closeFadingOnceHeard(heardOut);
        } else {
            active().close();
            other().close();
        }
    }

    // A resolved address can come late: if load 1 is still resolving when load 2 begins, its
    // open(1) finds generation_ at 2 and does nothing.
    void open(std::uint64_t generation, DeckSong song) {
        if (!usable()) return;
        if (generation != generation_) return;
        status_ = Status::opening;
        // A finished preroll and a finished seek both arrive as the same ASYNC_DONE message;
        // awaiting_ is how settled() tells them apart, so it is set before the deck is opened.
        awaiting_ = Awaiting::preroll;
        Deck& deck = active();
        deck.apply(settings_);
        deck.setVolume(volume_);
        deck.open(std::move(song));
        if (quickFade_) deck.fadeIn(kSkipFadeSeconds);
        // A next song named while this one was being found goes with it.
        offerNext();
    }

    void empty(std::uint64_t generation) {
        if (!usable()) return;
        if (generation != generation_) return;
        status_ = Status::empty;
        active().close();
    }

    void fail(std::uint64_t generation, int code, const std::string& message, bool refused) {
        if (!usable()) return;
        if (generation != generation_) return;
        status_ = Status::failed;
        active().close();
        stopTick();
        emit("error", {{"code", code}, {"message", message}, {"refused", refused}});
    }

    // Replaces whatever was named before; no song means nothing is to follow. A crossfade already
    // prepared holds the earlier song on the other deck, so it is cancelled and that deck closed
    // before the new one is offered.
    void setNext(std::uint64_t generation, std::optional<DeckSong> song, const std::string& transition) {
        if (!usable()) return;
        if (generation != generation_) return;
        // The song handed over is on its way: the page names the one after
        // it again once it hears of the change.
        if (active().handingOver() || change_.pending()) return;
        next_.reset();
        cancelCrossfade();
        if (song) next_ = Next{std::move(*song), transition};
        offerNext();
    }

    // Until the song is ready only the wish is kept, and settled() starts it after the preroll.
    void play() {
        if (!usable()) return;
        wantPlaying_ = true;
        if (status_ != Status::ready) return;
        Deck& deck = active();
        // stop() left the pipeline in READY, where it has no data, so it has to preroll again;
        // settled() then goes on to PLAYING because wantPlaying_ is set.
        if (stopped_) {
            stopped_ = false;
            awaiting_ = Awaiting::preroll;
            deck.setState(GST_STATE_PAUSED);
            return;
        }
        // The pipeline still stands at the end of the song, and would have nothing to play without
        // going back to the start.
        if (ended_) {
            ended_ = false;
            deck.seek(0, rate_);
        }
        deck.setState(GST_STATE_PLAYING);
        if (fading_ >= 0) decks_[fading_]->setState(GST_STATE_PLAYING);
        // pause() took the timer away but left the crossfade prepared, so the wait is worked out
        // anew from the present position.
        if (crossfadePrepared_) scheduleCrossfadeStart();
    }

    void pause() {
        if (!usable()) return;
        wantPlaying_ = false;
        if (status_ != Status::ready || stopped_) return;
        active().setState(GST_STATE_PAUSED);
        if (fading_ >= 0) decks_[fading_]->setState(GST_STATE_PAUSED);
        cancelCrossfadeTimer();
        stopTick();
        // Ticks come only about once a second, so the page is told exactly where the song came to
        // rest.
        sendTime();
    }

    // The status stays ready and the deck keeps its song, which lets play() begin it again without
    // a new load. Until then stopped_ makes position() read 0.
    void stop() {
        if (!usable()) return;
        wantPlaying_ = false;
        pendingSeek_.reset();
        cancelCrossfade();
        clearChange();
        closeFading();
        stopTick();
        if (status_ != Status::ready) return;
        stopped_ = true;
        ended_ = false;
        active().setState(GST_STATE_READY);
    }

    // A seek that cannot be done yet is held, the latest replacing any before it, and settled()
    // carries it out after the preroll.
    void seek(double seconds) {
        if (!usable()) return;
        if (!std::isfinite(seconds)) return;
        if (status_ != Status::ready || stopped_ || awaiting_ == Awaiting::preroll) {
            pendingSeek_ = seconds;
            return;
        }
        // The deck has already gone on to the next song, so that song is made the current one
        // before the seek lands in it.
        if (change_.pending()) finishChange();
        cancelCrossfade();
        closeFading();
        ended_ = false;
        awaiting_ = Awaiting::seek;
        active().seek(seconds, rate_);
    }

    // Clamped to 0 to 1, so 1.4 becomes 1; NaN is turned away first, as a clamp would let it
    // through. Both decks get the value, so two songs in a fade keep the same volume setting.
    void setVolume(double volume) {
        if (!std::isfinite(volume)) return;
        volume_ = std::clamp(volume, 0.0, 1.0);
        if (!usable()) return;
        for (auto& deck : decks_) deck->setVolume(volume_);
    }

    // GStreamer takes a new rate with a seek, so the playing song is sought to where it already
    // is. Before the song is ready, or while it is stopped, the rate is only kept, and settled()
    // applies it after the preroll.
    void setRate(double rate) {
        if (!usable()) return;
        if (!std::isfinite(rate) || rate <= 0) return;
        rate_ = rate;
        double at = 0;
        if (status_ == Status::ready && !stopped_ && awaiting_ == Awaiting::none && active().position(at)) {
            awaiting_ = Awaiting::seek;
            active().seek(at, rate_);
        }
    }

    // Copies of a song's details live in the decks, in next_ and in changeSong_, and each has to
    // learn the gains or it would go on with what it had when it was named.
    void measured(const std::string& id, const SongGains& gains) {
        if (!usable()) return;
        for (auto& deck : decks_) deck->measured(id, gains);
        if (next_ && next_->song.id == id) next_->song.measured = gains;
        if (changeSong_.id == id) changeSong_.measured = gains;
    }

    void apply(const PlaybackSettings& settings) {
        // Compared before settings_ is overwritten. A prepared crossfade was timed with the old
        // length, so it is cancelled, and a later tick prepares it with the new one.
        bool crossfadeChanged = settings.crossfadeSeconds != settings_.crossfadeSeconds;
        settings_ = settings;
        if (!usable()) return;
        for (auto& deck : decks_) deck->apply(settings_);
        if (crossfadeChanged) cancelCrossfade();
        offerNext();
    }

private:
    enum class Status { empty, resolving, opening, ready, failed };
    enum class Awaiting { none, preroll, seek };
    struct Next {
        DeckSong song;
        std::string transition;
    };

    Result<void> makeDecks() {
        for (int index = 0; index < 2; ++index) {
            // The core owns the decks, so a shared pointer in their callback would make a ring
            // that is never freed. weak_from_this also needs the core to be held by a shared_ptr
            // already, which rules out making the decks in the constructor.
            std::weak_ptr<PlayerCore> weak = weak_from_this();
            auto deck = Deck::create(index, [weak](Deck& deck, GstMessage* message) {
                if (auto core = weak.lock()) core->onMessage(deck, message);
            });
            if (!deck.ok()) {
                // Both decks or none: if the second cannot be made the first goes too, and
                // usable() stays false.
                decks_ = {};
                return deck.error();
            }
            decks_[index] = std::move(deck.value());
            decks_[index]->setVolume(volume_);
            decks_[index]->apply(settings_);
        }
        return success();
    }

    bool usable() const { return decks_[0] && decks_[1]; }

    Deck& active() { return *decks_[active_]; }
    Deck& other() { return *decks_[1 - active_]; }

    void emit(const std::string& name, nlohmann::json detail = nlohmann::json::object()) {
        detail["serial"] = serial_;
        if (emit_) emit_(name, detail);
    }

    // The next song, as the settings and its transition allow: handed to the
    // deck for a gapless start, kept for a crossfade, or neither.
    void offerNext() {
        // Once handed over, the song is the deck's until it is heard.
        if (active().handingOver() || change_.pending()) return;
        // An empty offer also takes back a song given to the deck earlier.
        if (!next_) {
            active().handOverNext(std::nullopt);
            return;
        }
        // A "crossfade" transition with crossfadeSeconds at 5 gives the deck nothing, and
        // considerCrossfade opens the song later on the other deck. With crossfadeSeconds at 0 the
        // same transition becomes a gapless start, if the settings allow one.
        bool crossfade = next_->transition == "crossfade" && settings_.crossfadeSeconds > 0;
        bool gapless = !crossfade && next_->transition != "" && settings_.gapless;
        active().handOverNext(gapless ? std::optional<DeckSong>(next_->song) : std::nullopt);
    }

    // --- messages from the decks -------------------------------------------

    void onMessage(Deck& deck, GstMessage* message) {
        bool isActive = deck.index() == active_;
        bool isFading = deck.index() == fading_;
        switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_EOS:
                // A fading song is no longer the current one, so its end only frees its deck; the
                // page hears of an end from the active deck alone.
                if (isFading) closeFading();
                else if (isActive) ended();
                break;
            case GST_MESSAGE_ERROR: {
                GError* error = nullptr;
                gchar* debug = nullptr;
                // The error and the debug text now belong to this case, hence the two frees after
                // the branches.
                gst_message_parse_error(message, &error, &debug);
                if (isFading) {
                    closeFading();
                } else if (isActive && status_ != Status::failed) {
                    // The page hears of the new song first, so that the error is taken as that
                    // song's. One failure can bring several error messages; once the status is
                    // failed the rest are passed over.
                    if (change_.pending()) finishChange();
                    int code = errorCode(error, deck.song().stream);
                    status_ = Status::failed;
                    deck.close();
                    stopTick();
                    emit("error", {{"code", code}, {"message", error ? error->message : "unknown"}, {"refused", false}});
                } else if (!isActive && crossfadePrepared_) {
                    // The song that was to fade in cannot play: the one
                    // playing ends as it would have, and the page moves on.
                    cancelCrossfade();
                }
                g_clear_error(&error);
                g_free(debug);
                break;
            }
            case GST_MESSAGE_ASYNC_DONE:
                if (isActive && GST_MESSAGE_SRC(message) == GST_OBJECT(deck.pipeline())) settled();
                break;
            case GST_MESSAGE_STATE_CHANGED:
                // The elements inside the pipeline post their own state changes to the same bus,
                // and only the pipeline's own tells that the whole has reached PLAYING.
                if (isActive && GST_MESSAGE_SRC(message) == GST_OBJECT(deck.pipeline())) {
                    GstState before, after;
                    gst_message_parse_state_changed(message, &before, &after, nullptr);
                    if (after == GST_STATE_PLAYING) {
                        emit("playing", {{"position", position()}});
                        startTick();
                    }
                }
                break;
            case GST_MESSAGE_STREAM_START:
                if (isActive) {
                    while (auto started = deck.takeStarted()) {
                        // A song opened by open() starts a stream too, but settled() announces
                        // that one; only a song handed over needs the watch for the moment it is
                        // heard.
                        if (!started->handedOver) continue;
                        // The position already reads the next song's; the
                        // one before moves on from its last reading.
                        change_.begin(g_get_monotonic_time(), lastPosition_, lastPositionAt_, duration_);
                        changeSong_ = std::move(*started);
                        startChangeTick();
                    }
                }
                break;
            case GST_MESSAGE_DURATION_CHANGED:
                // Once the next song is handed over, the length asked for is already its own.
                if (isActive && !change_.pending() && !deck.handingOver()) refreshDuration();
                break;
            case GST_MESSAGE_BUFFERING:
                if (isActive) buffering(message);
                break;
            default: break;
        }
    }

    // A preroll or a seek has finished.
    void settled() {
        // Cleared before anything else, because the branches below may begin a seek and set it
        // again.
        Awaiting was = awaiting_;
        awaiting_ = Awaiting::none;
        if (was == Awaiting::preroll) {
            // False when the preroll follows a stop(): the song is the same, so no second "loaded"
            // is sent.
            bool first = status_ == Status::opening;
            status_ = Status::ready;
            if (first) {
                refreshDuration(true);
                emit("loaded", {{"duration", duration_}});
                offerNext();
            }
            // A seek(90) that came while the song was opening is done here, and "seeked" follows
            // when it settles in turn. A rate other than 1 needs a seek even without one pending,
            // and then goes to 0.
            if (pendingSeek_ || rate_ != 1) {
                awaiting_ = Awaiting::seek;
                active().seek(pendingSeek_.value_or(0), rate_);
                pendingSeek_.reset();
                if (wantPlaying_) active().setState(GST_STATE_PLAYING);
                return;
            }
            if (wantPlaying_) active().setState(GST_STATE_PLAYING);
        } else if (was == Awaiting::seek) {
            lastPosition_ = position();
            lastPositionAt_ = g_get_monotonic_time();
            emit("seeked", {{"position", lastPosition_}});
            realignTick();
            if (pendingSeek_) {
                double again = *pendingSeek_;
                pendingSeek_.reset();
                seek(again);
            }
        }
    }

    // If the next song ends before it was taken as heard, its "trackchange" still goes out ahead
    // of "ended". The deck is left paused with ended_ set, so that play() starts the song over.
    void ended() {
        if (change_.pending()) finishChange();
        ended_ = true;
        wantPlaying_ = false;
        cancelCrossfade();
        stopTick();
        active().setState(GST_STATE_PAUSED);
        emit("ended");
    }

    void buffering(GstMessage* message) {
        gint percent = 100;
        gst_message_parse_buffering(message, &percent);
        if (!wantPlaying_ || status_ != Status::ready || stopped_) return;
        // buffering_ lets each turn act once: readings of 40, 70 and 100 pause at 40, do nothing
        // at 70 and play again at 100. wantPlaying_ stays true throughout, as the wait is not the
        // page's pause.
        if (percent < 100 && !buffering_) {
            buffering_ = true;
            active().setState(GST_STATE_PAUSED);
            emit("waiting");
        } else if (percent >= 100 && buffering_) {
            buffering_ = false;
            active().setState(GST_STATE_PLAYING);
        }
    }

    // An unknown or unchanged length leaves everything as it was. `quiet` is for callers that send
    // the length within an event of their own.
    void refreshDuration(bool quiet = false) {
        double length = 0;
        if (!active().duration(length) || length == duration_) return;
        duration_ = length;
        if (!quiet) emit("duration", {{"duration", duration_}});
    }

    // While a change is pending this is the song still being heard, worked out from its last
    // reading. Otherwise the deck's position is held to the length, so 200.03 in a song of 200
    // seconds reads 200; a length of 0 means unknown and sets no limit.
    double position() {
        if (change_.pending()) return change_.previousPosition(g_get_monotonic_time(), rate_);
        if (stopped_) return 0;
        double at = 0;
        if (!active().position(at)) return 0;
        return duration_ > 0 ? std::min(at, duration_) : at;
    }

    void sendTime() {
        if (status_ != Status::ready) return;
        double at = position();
        // During a change the position is worked out rather than read, so it must not pass for a
        // new reading.
        if (!change_.pending()) {
            lastPosition_ = at;
            lastPositionAt_ = g_get_monotonic_time();
        }
        emit("time", {{"position", at}});
    }

    // --- the song change of a gapless hand-over -----------------------------

    void finishChange() {
        // Cleared first, so that position() reads the deck again by the time the tick is realigned
        // below.
        change_.clear();
        stopChangeTick();
        active().adopt(changeSong_);
        // Were the old length left, it would stand as the new song's whenever the deck cannot tell
        // one yet.
        duration_ = 0;
        refreshDuration(true);
        next_.reset();
        emit("trackchange", {{"address", changeSong_.address}, {"duration", duration_}});
        realignTick();
        if (rate_ != 1) {
            awaiting_ = Awaiting::seek;
            active().seek(0, rate_);
        }
    }

    void clearChange() {
        change_.clear();
        stopChangeTick();
    }

    void startChangeTick() {
        if (changeTimer_) return;
        changeTimer_ = g_timeout_add(kChangeTickMilliseconds, [](gpointer self) -> gboolean {
            auto* core = static_cast<PlayerCore*>(self);
            double next = 0;
            if (!core->active().position(next)) next = 0;
            if (core->change_.heard(next, g_get_monotonic_time())) {
                // Zeroed before finishChange, whose stopChangeTick would otherwise remove the very
                // source that is running. The other timers here clear their ids first for the same
                // reason.
                core->changeTimer_ = 0;
                core->finishChange();
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        }, this);
    }

    void stopChangeTick() {
        if (changeTimer_) g_source_remove(changeTimer_);
        changeTimer_ = 0;
    }

    // --- crossfading ---------------------------------------------------------

    void considerCrossfade() {
        // Looked at with each tick. Within the lead time before the start, the next song is opened
        // on the other deck without being played, and the fade-out is planned on the playing deck
        // in the song's own time.
        if (!next_ || next_->transition != "crossfade" || settings_.crossfadeSeconds <= 0) return;
        if (status_ != Status::ready || !wantPlaying_ || change_.pending() || duration_ <= 0) return;
        double length = crossfadeLength(duration_, settings_.crossfadeSeconds);
        double start = crossfadeStart(duration_, settings_.crossfadeSeconds);
        double at = position();
        if (!crossfadePrepared_ && at >= start - kCrossfadeLeadSeconds) {
            // The other deck may still hold the song of an earlier fade, and it is needed now.
            closeFading();
            Deck& incoming = other();
            incoming.apply(settings_);
            incoming.setVolume(volume_);
            incoming.open(next_->song);
            active().fadeOutFrom(start, length);
            crossfadeLength_ = length;
            crossfadeAt_ = start;
            crossfadePrepared_ = true;
        }
        if (crossfadePrepared_) scheduleCrossfadeStart();
    }

    // With the start at 190 and the position at 187.4 the timer is set to 2600 ms; past the start
    // it fires at once. A timer already set is left alone, so calling this at every tick is
    // harmless.
    void scheduleCrossfadeStart() {
        if (crossfadeTimer_ || !crossfadePrepared_ || !wantPlaying_) return;
        double wait = std::max(0.0, crossfadeAt_ - position());
        crossfadeTimer_ = g_timeout_add(static_cast<guint>(std::lround(wait * 1000)), [](gpointer self) -> gboolean {
            auto* core = static_cast<PlayerCore*>(self);
            core->crossfadeTimer_ = 0;
            core->startCrossfade();
            return G_SOURCE_REMOVE;
        }, this);
    }

    void startCrossfade() {
        if (!crossfadePrepared_ || !next_) return;
        // From here cancelCrossfade leaves the decks alone; otherwise it could close the song that
        // is just becoming the active one.
        crossfadePrepared_ = false;
        Deck& incoming = other();
        incoming.fadeIn(crossfadeLength_);
        incoming.setState(GST_STATE_PLAYING);
        // The roles change as the fade begins, not when it ends: from now on the position, length
        // and events are the incoming song's, and the old deck is only waited for.
        fading_ = active_;
        active_ = incoming.index();
        DeckSong song = next_->song;
        next_.reset();
        duration_ = 0;
        refreshDuration(true);
        emit("trackchange", {{"address", song.address}, {"duration", duration_}});
        realignTick();
    }

    void cancelCrossfadeTimer() {
        if (crossfadeTimer_) g_source_remove(crossfadeTimer_);
        crossfadeTimer_ = 0;
    }

    // Undoes a crossfade that is prepared but not begun. One already under way is not touched;
    // closeFading ends that.
    void cancelCrossfade() {
        cancelCrossfadeTimer();
        if (!crossfadePrepared_) return;
        crossfadePrepared_ = false;
        other().close();
        active().endFade();
    }

    // May be called with nothing fading; a watch timer, if there is one, goes in either case.
    void closeFading() {
        if (fadingTimer_) g_source_remove(fadingTimer_);
        fadingTimer_ = 0;
        if (fading_ < 0) return;
        decks_[fading_]->close();
        fading_ = -1;
    }

    // Closes the fading deck once its position (what the sound card plays)
    // has passed `heardOut`, the end of its fade in its own time.
    void closeFadingOnceHeard(double heardOut) {
        fadeHeardOut_ = heardOut;
        fadeWatchSince_ = g_get_monotonic_time();
        fadingTimer_ = g_timeout_add(kFadeWatchMilliseconds, [](gpointer self) -> gboolean {
            auto* core = static_cast<PlayerCore*>(self);
            double at = 0;
            bool known = core->fading_ >= 0 && core->decks_[core->fading_]->position(at);
            bool waited = g_get_monotonic_time() - core->fadeWatchSince_ > kLongestFadeWatchMicroseconds;
            // With heardOut at 42.3 a deck at 42.1 is watched further and one at 42.32 is closed.
            // A position that cannot be read closes it at once, and one that stands still does so
            // after four seconds.
            if (known && at < core->fadeHeardOut_ && !waited) return G_SOURCE_CONTINUE;
            core->fadingTimer_ = 0;
            core->closeFading();
            return G_SOURCE_REMOVE;
        }, this);
    }

    // --- the position's tick -------------------------------------------------

    // While a song plays the page hears its position as each whole second
    // begins: the page draws whole seconds and moves its own clock in
    // between, so that the bridge and the page's drawing are woken once a
    // second rather than at every quarter. The crossfade is looked at as often.
    void startTick() {
        ticking_ = true;
        if (tickTimer_) return;
        // Each tick is a single timer set from a fresh reading, so lateness does not add up. At
        // 12.4 seconds and normal rate the wait is 0.6 + 0.015, or 615 ms, which lands just after
        // second 13 begins.
        double wait = secondsToNextWholeSecond(position(), rate_) + kTickLateSeconds;
        tickTimer_ = g_timeout_add(static_cast<guint>(std::lround(wait * 1000)), [](gpointer self) -> gboolean {
            auto* core = static_cast<PlayerCore*>(self);
            core->tickTimer_ = 0;
            core->sendTime();
            core->considerCrossfade();
            // Asked again because what ran in between may have stopped the tick.
            if (core->ticking_) core->startTick();
            return G_SOURCE_REMOVE;
        }, this);
    }

    void stopTick() {
        ticking_ = false;
        if (tickTimer_) g_source_remove(tickTimer_);
        tickTimer_ = 0;
    }

    // The position moved other than by playing (a seek, a song change): the
    // tick falls in step with its seconds again.
    void realignTick() {
        if (!ticking_) return;
        stopTick();
        startTick();
    }

    // Takes away the timers only and leaves the decks as they are, since it serves the destructor.
    void stopTimers() {
        stopTick();
        stopChangeTick();
        cancelCrossfadeTimer();
        if (fadingTimer_) g_source_remove(fadingTimer_);
        fadingTimer_ = 0;
    }

    std::function<void(const std::string&, const nlohmann::json&)> emit_;
    bool starting_ = true;
    std::vector<std::function<void(PlayerCore&)>> waiting_;
    // Why there are no decks; sent as the message of each load's error.
    std::string failure_;
    std::array<std::unique_ptr<Deck>, 2> decks_;
    int active_ = 0;
    int fading_ = -1;  // the deck fading out after a crossfade or a quick change

    // Counted by Player::load and compared to drop late results; serial_ is the page's own number
    // and is only sent back to it.
    std::uint64_t generation_ = 0;
    std::int64_t serial_ = 0;
    Status status_ = Status::empty;
    Awaiting awaiting_ = Awaiting::none;
    bool wantPlaying_ = false;
    bool stopped_ = false;
    bool ended_ = false;
    // Paused for want of data, not by the page.
    bool buffering_ = false;
    bool quickFade_ = false;
    std::optional<double> pendingSeek_;
    // Seconds; 0 while the length is not known.
    double duration_ = 0;
    double lastPosition_ = 0;  // the position last sent, and when
    std::int64_t lastPositionAt_ = 0;
    double rate_ = 1;
    double volume_ = 1;
    PlaybackSettings settings_;
    std::optional<Next> next_;
    SongChange change_;
    // The song the deck has gone on to while the one before is still being heard; it has meaning
    // only while change_ is pending.
    DeckSong changeSong_;
    bool crossfadePrepared_ = false;
    double crossfadeAt_ = 0;
    double crossfadeLength_ = 0;

    // For this and the other timer ids 0 means no timer, as GLib never gives out 0.
    guint tickTimer_ = 0;
    bool ticking_ = false;
    guint changeTimer_ = 0;
    guint crossfadeTimer_ = 0;
    guint fadingTimer_ = 0;
    double fadeHeardOut_ = 0;
    std::int64_t fadeWatchSince_ = 0;
};

namespace {

// Hands `work` to the core on the main loop, in call order.
void post(const std::shared_ptr<PlayerCore>& core, std::function<void(PlayerCore&)> work) {
    // The shared pointer keeps the core alive until the work has run, even if the Player has gone
    // by then.
    onMainLoop([core, work = std::move(work)]() mutable { core->run(std::move(work)); });
}

// GStreamer's start reads (on a fresh machine: builds) its plugin registry,
// which can take seconds: never on the main loop, nor on a page call's thread.
Result<void> startGStreamer() {
    GError* error = nullptr;
    if (gst_init_check(nullptr, nullptr, &error)) return success();
    std::string message = error ? error->message : "unknown";
    g_clear_error(&error);
    return makeError("play: cannot start GStreamer: " + message);
}

}  // namespace

// Returns before GStreamer is up; requests made in the meantime wait in the core.
std::unique_ptr<Player> Player::create(PlayerHost host) {
    std::unique_ptr<Player> player(new Player(std::move(host)));
    player->core_ = std::make_shared<PlayerCore>(player->host_.emit);
    std::shared_ptr<PlayerCore> core = player->core_;
    auto starting = player->streams_.submit([core] {
        Result<void> started = startGStreamer();
        // Not sent through post(): that goes by run(), which would put it in the waiting list that
        // only started() empties.
        onMainLoop([core, started] { core->started(started); });
    });
    // If the worker takes no job the start is done here after all, since without started() the
    // core would hold its work back for good.
    if (!starting.ok()) {
        Result<void> started = startGStreamer();
        onMainLoop([core, started] { core->started(started); });
    }
    return player;
}

Player::Player(PlayerHost host) : host_(std::move(host)) {}

Player::~Player() = default;

// Fills in what can be known without the network: a local song gets its id, file URI and any
// measured gains, while a stream is only marked as one. An address of no kind still succeeds, and
// next() checks for that.
Result<Player::Named> Player::name(const std::string& address, const std::string& normalisation) {
    auto source = playerSource(address, host_.localMediaBase);
    if (!source.ok()) return source.error();
    Named named;
    named.source = source.value();
    named.song.address = address;
    named.song.mode = normalisationOf(normalisation);
    if (named.source.kind == PlayerSource::Kind::local) {
        named.song.id = named.source.id;
        auto file = host_.songFile ? host_.songFile(named.source.id) : Result<std::string>(makeError("no library"));
        if (!file.ok()) return file.error();
        named.song.uri = fileUri(file.value());
        if (host_.measuredGains) named.song.measured = host_.measuredGains(named.source.id);
    } else if (named.source.kind == PlayerSource::Kind::stream) {
        named.song.stream = true;
    }
    return named;
}

// `then` is called once: at once on the caller's thread for anything but a stream, or if the job
// is not taken, and otherwise on the worker. It must therefore not touch the core directly, and
// the callers below post from it.
void Player::resolveThen(Named named, std::function<void(Result<Named>)> then) {
    if (!named.song.stream) {
        then(std::move(named));
        return;
    }
    // Both are copied before the job is handed in, so the worker need not reach back into the
    // Player.
    StreamPolicy policy = host_.streamPolicy ? host_.streamPolicy() : StreamPolicy{};
    HttpClientOptions options = host_.streamRequests;
    auto submitted = streams_.submit([named, policy, options, then]() mutable {
        ResolvedStream resolved = resolveStream(named.source.address, policy, options);
        if (resolved.address.empty()) {
            // The prefix is how load() learns of a refusal, as the error carries only text; the
            // two must be changed together.
            then(makeError(std::string(resolved.refused ? "refused: " : "") + resolved.error));
            return;
        }
        named.song.uri = resolved.address;
        named.song.resolvedAt = g_get_monotonic_time();
        then(std::move(named));
    });
    if (!submitted.ok()) then(submitted.error());
}

void Player::load(const std::string& address, std::int64_t serial, const std::string& normalisation) {
    // Counted up on the caller's thread, so results still on their way for earlier loads are out
    // of date from this moment.
    std::uint64_t generation = ++loads_;
    std::shared_ptr<PlayerCore> core = core_;
    post(core, [generation, serial](PlayerCore& player) { player.beginLoad(generation, serial); });
    if (address.empty()) {
        post(core, [generation](PlayerCore& player) { player.empty(generation); });
        return;
    }
    auto named = name(address, normalisation);
    if (!named.ok()) {
        std::string message = named.error().message;
        post(core, [generation, message](PlayerCore& player) { player.fail(generation, kNotSupported, message, false); });
        return;
    }
    resolveThen(std::move(named.value()), [core, generation](Result<Named> resolved) {
        if (!resolved.ok()) {
            std::string message = resolved.error().message;
            // True only if the prefix stands at the very start; the message goes on to the page
            // with the prefix left in.
            bool refused = message.rfind("refused: ", 0) == 0;
            post(core, [generation, message, refused](PlayerCore& player) {
                player.fail(generation, kNetworkError, message, refused);
            });
            return;
        }
        DeckSong song = std::move(resolved.value().song);
        post(core, [generation, song](PlayerCore& player) mutable { player.open(generation, std::move(song)); });
    });
}

// Belongs to the load in force when it was called and does not count up: if another load begins
// while the address resolves, setNext drops the result.
void Player::next(const std::string& address, const std::string& transition, const std::string& normalisation) {
    std::uint64_t generation = loads_.load();
    std::shared_ptr<PlayerCore> core = core_;
    auto named = address.empty() ? Result<Named>(makeError("none")) : name(address, normalisation);
    if (!named.ok() || named.value().source.kind == PlayerSource::Kind::none) {
        post(core, [generation](PlayerCore& player) { player.setNext(generation, std::nullopt, ""); });
        return;
    }
    resolveThen(std::move(named.value()), [core, generation, transition](Result<Named> resolved) {
        std::optional<DeckSong> song;
        // A next song that cannot be resolved is passed on as no song, which clears the one before
        // and sends no error while the present song plays.
        if (resolved.ok()) song = std::move(resolved.value().song);
        post(core, [generation, song, transition](PlayerCore& player) mutable {
            player.setNext(generation, std::move(song), transition);
        });
    });
}

// Like the calls after it, this only posts and returns, so its effect comes later, in the order of
// the calls.
void Player::play() {
    auto core = core_;
    post(core, [](PlayerCore& player) { player.play(); });
}

void Player::pause() {
    auto core = core_;
    post(core, [](PlayerCore& player) { player.pause(); });
}

void Player::stop() {
    auto core = core_;
    post(core, [](PlayerCore& player) { player.stop(); });
}

void Player::seek(double seconds) {
    auto core = core_;
    post(core, [seconds](PlayerCore& player) { player.seek(seconds); });
}

void Player::setVolume(double volume) {
    auto core = core_;
    post(core, [volume](PlayerCore& player) { player.setVolume(volume); });
}

void Player::setRate(double rate) {
    auto core = core_;
    post(core, [rate](PlayerCore& player) { player.setRate(rate); });
}

void Player::measured(const std::string& id, const SongGains& gains) {
    auto core = core_;
    post(core, [id, gains](PlayerCore& player) { player.measured(id, gains); });
}

void Player::apply(const PlaybackSettings& settings) {
    auto core = core_;
    post(core, [settings](PlayerCore& player) { player.apply(settings); });
}

}  // namespace orvina::player
