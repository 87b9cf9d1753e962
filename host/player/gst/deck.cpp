/*
 * Songs move through a chain of hand-offs here: open() or aboutToFinish() gives playbin3 an
 * address and queues the song in waiting_, the probe onChainData() moves it to started_ when its
 * stream reaches the filters, and takeStarted() passes it to the main loop. The opened song takes
 * the same path as one handed over. The same probe picks the gain, from tags and measurements, and
 * notes how far the audio has got, which fadeOutNow() builds on. State changes are made without
 * holding mu_, because the streaming threads take that lock in their callbacks.
 */
#include "host/player/gst/deck.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "host/player/gst/stream_access.h"
#include "host/player/transitions.h"

namespace orvina::player {

namespace {

// playbin3's flags (GstPlayFlags, not in a public header): audio only, and
// the volume applied in the pipeline rather than in the sound server, where
// it could move the whole sound card's volume.
constexpr guint kPlayAudio = 1u << 1;
constexpr guint kPlaySoftVolume = 1u << 4;

// A fade out of what is in the chain begins this far after its last buffer,
// so that nothing already on its way sounds louder than the curve.
constexpr double kFadeMarginSeconds = 0.02;

// Splits a KEY=value comment and compares the key without regard to case. A comment without an
// equals sign, or whose value gives no gain, leaves gains as they were.
void readR128(const char* comment, SongGains& gains) {
    const char* equals = std::strchr(comment, '=');
    if (!equals) return;
    std::string key(comment, equals);
    auto gain = gainFromR128(equals + 1);
    if (!gain) return;
    if (strcasecmp(key.c_str(), "R128_TRACK_GAIN") == 0) gains.trackGainDb = gain;
    else if (strcasecmp(key.c_str(), "R128_ALBUM_GAIN") == 0) gains.albumGainDb = gain;
}

}  // namespace

// A failure part way returns an error and lets the half-built deck go, which is why the destructor
// checks each pointer. The callbacks are given the raw deck pointer, so the deck has to stay at
// one address, hence the unique_ptr.
Result<std::unique_ptr<Deck>> Deck::create(int index, MessageHandler onMessage) {
    std::unique_ptr<Deck> deck(new Deck(index, std::move(onMessage)));
    auto filters = makeFilterBin();
    if (!filters.ok()) return filters.error();
    deck->filters_ = filters.value();
    std::string name = "orvina-deck-" + std::to_string(index);
    deck->playbin_ = gst_element_factory_make("playbin3", name.c_str());
    if (!deck->playbin_) {
        // No playbin3 has taken the filter bin yet, so its floating reference is sunk and dropped
        // to free it.
        gst_object_unref(gst_object_ref_sink(deck->filters_.bin));
        return makeError("play: the GStreamer element playbin3 is missing (gstreamer1.0-plugins-base)");
    }
    gst_object_ref_sink(deck->playbin_);
    g_object_set(deck->playbin_, "flags", kPlayAudio | kPlaySoftVolume, "audio-filter", deck->filters_.bin, nullptr);
    g_signal_connect(deck->playbin_, "about-to-finish", G_CALLBACK(aboutToFinish), deck.get());
    g_signal_connect(deck->playbin_, "source-setup",
                     G_CALLBACK(+[](GstElement*, GstElement* source, gpointer) { setUpStreamSource(source); }), nullptr);
    GstPad* sink = gst_element_get_static_pad(deck->filters_.bin, "sink");
    // The probe sits at the entry of the filters, ahead of the gain stage, so a gain set on a
    // song's stream start is in place before that song's first buffer gets there.
    gst_pad_add_probe(sink,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_BUFFER),
                      onChainData, deck.get(), nullptr);
    gst_object_unref(sink);
    gst_segment_init(&deck->segment_, GST_FORMAT_TIME);

    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(deck->playbin_));
    deck->busWatch_ = gst_bus_create_watch(bus);
    // A bus watch calls a GstBusFunc through GSourceFunc's slot, by GStreamer's design.
    g_source_set_callback(deck->busWatch_, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(+onBusMessage)),
                          deck.get(), nullptr);
    // A null context means the default main context, so onBusMessage() runs in the main loop and
    // not on a streaming thread.
    g_source_attach(deck->busWatch_, nullptr);
    gst_object_unref(bus);
    return deck;
}

// The pipeline is stopped first, so that no streaming thread still calls back into this deck while
// its members go; the bus watch, which holds the same pointer, goes next.
Deck::~Deck() {
    if (playbin_) gst_element_set_state(playbin_, GST_STATE_NULL);
    if (busWatch_) {
        g_source_destroy(busWatch_);
        g_source_unref(busWatch_);
    }
    if (playbin_) gst_object_unref(playbin_);
}

gboolean Deck::onBusMessage(GstBus*, GstMessage* message, gpointer self) {
    auto* deck = static_cast<Deck*>(self);
    deck->onMessage_(*deck, message);
    return G_SOURCE_CONTINUE;
}

void Deck::open(DeckSong song) {
    // Going down to READY ends the old song's streaming before the queues are reset, so its late
    // events cannot take the new song's place. It happens outside the lock because the change
    // waits for streaming threads that may themselves be waiting for mu_.
    gst_element_set_state(playbin_, GST_STATE_READY);
    {
        std::lock_guard lock(mu_);
        next_.reset();
        started_.clear();
        waiting_.assign(1, song);
    }
    song_ = std::move(song);
    open_ = true;
    // Takes off what a crossfade left behind; a deck that had faded out would otherwise open its
    // next song silent.
    endFade();
    g_object_set(playbin_, "uri", song_.uri.c_str(), nullptr);
    setState(GST_STATE_PAUSED);
}

void Deck::close() {
    open_ = false;
    target_ = GST_STATE_READY;
    gst_element_set_state(playbin_, GST_STATE_READY);
    std::lock_guard lock(mu_);
    next_.reset();
    started_.clear();
    waiting_.clear();
}

// Replaces or withdraws the next song as long as aboutToFinish() has not taken it. After that the
// song is in waiting_ and a call here no longer affects it.
void Deck::handOverNext(std::optional<DeckSong> next) {
    std::lock_guard lock(mu_);
    if (next) next->handedOver = true;
    next_ = std::move(next);
}

bool Deck::handingOver() {
    std::lock_guard lock(mu_);
    auto handedOver = [](const DeckSong& song) { return song.handedOver; };
    return std::any_of(waiting_.begin(), waiting_.end(), handedOver) ||
           std::any_of(started_.begin(), started_.end(), handedOver);
}

std::optional<DeckSong> Deck::takeStarted() {
    std::lock_guard lock(mu_);
    if (started_.empty()) return std::nullopt;
    DeckSong song = std::move(started_.front());
    started_.pop_front();
    return song;
}

// Called on a streaming thread. Setting a new address during this signal is what makes playbin3
// carry on without a gap; returning without one lets the deck run to its end.
void Deck::aboutToFinish(GstElement* playbin, gpointer self) {
    auto* deck = static_cast<Deck*>(self);
    std::lock_guard lock(deck->mu_);
    if (!deck->next_) return;
    // A stream's signed address may have run out while the song before played.
    constexpr std::int64_t kFreshStreamMicroseconds = 5 * 60 * 1'000'000LL;
    // The limit is 300,000,000 microseconds: a stream resolved six minutes ago is left in next_
    // and not opened, one resolved four minutes ago goes ahead. Local files have no limit.
    if (deck->next_->stream && g_get_monotonic_time() - deck->next_->resolvedAt > kFreshStreamMicroseconds) return;
    g_object_set(playbin, "uri", deck->next_->uri.c_str(), nullptr);
    deck->waiting_.push_back(std::move(*deck->next_));
    deck->next_.reset();
}

GstPadProbeReturn Deck::onChainData(GstPad*, GstPadProbeInfo* info, gpointer self) {
    auto* deck = static_cast<Deck*>(self);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        std::lock_guard lock(deck->mu_);
        // The segment turns buffer timestamps into the song's own time, the scale the fades use. A
        // buffer that gives no valid time leaves chainTime_ at its last value.
        GstClockTime at = gst_segment_to_stream_time(&deck->segment_, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
        if (GST_CLOCK_TIME_IS_VALID(at)) deck->chainTime_.store(at);
        return GST_PAD_PROBE_OK;
    }
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    std::lock_guard lock(deck->mu_);
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_STREAM_START:
            // The next song's first event in the chain: its gain starts here,
            // from what was measured, until its tags say otherwise.
            if (!deck->waiting_.empty()) {
                // Streams start in the order their addresses were given, so the front of waiting_
                // is the song now arriving. A stream start with nothing waiting keeps the current
                // song.
                deck->inChain_ = deck->waiting_.front();
                deck->started_.push_back(deck->waiting_.front());
                deck->waiting_.pop_front();
            }
            // The old song's tags must go before the gain is worked out, or they would set the
            // level of the new one.
            deck->tags_ = SongGains{};
            deck->applyGainLocked();
            break;
        case GST_EVENT_SEGMENT: gst_event_copy_segment(event, &deck->segment_); break;
        case GST_EVENT_TAG: {
            GstTagList* tags = nullptr;
            gst_event_parse_tag(event, &tags);
            if (tags) deck->readTagsLocked(tags);
            break;
        }
        default: break;
    }
    return GST_PAD_PROBE_OK;
}

// Starts from what is already known, since tags may come in several events: a track gain in the
// first and an album gain in the second end up together. The gain is set again only when something
// changed.
void Deck::readTagsLocked(const GstTagList* tags) {
    SongGains read = tags_;
    gdouble value = 0;
    if (gst_tag_list_get_double(tags, GST_TAG_TRACK_GAIN, &value)) read.trackGainDb = value;
    if (gst_tag_list_get_double(tags, GST_TAG_TRACK_PEAK, &value)) read.trackPeak = value;
    if (gst_tag_list_get_double(tags, GST_TAG_ALBUM_GAIN, &value)) read.albumGainDb = value;
    if (gst_tag_list_get_double(tags, GST_TAG_ALBUM_PEAK, &value)) read.albumPeak = value;
    // Opus keeps its gains as R128_* comments, which GStreamer passes on as
    // extended comments.
    guint count = gst_tag_list_get_tag_size(tags, GST_TAG_EXTENDED_COMMENT);
    for (guint index = 0; index < count; ++index) {
        const gchar* comment = nullptr;
        if (gst_tag_list_peek_string_index(tags, GST_TAG_EXTENDED_COMMENT, index, &comment) && comment)
            readR128(comment, read);
    }
    if (read == tags_) return;
    tags_ = read;
    applyGainLocked();
}

// The listener's "off" overrides the song's own mode; with any other setting it is the song's mode
// that counts, not the listener's. Callers hold mu_.
void Deck::applyGainLocked() {
    Normalisation mode = settings_.normalisation == Normalisation::off ? Normalisation::off : inChain_.mode;
    setGain(filters_, appliedGain(mode, tags_, inChain_.measured, settings_.preAmpDb), settings_.equalizer);
}

void Deck::apply(const PlaybackSettings& settings) {
    std::lock_guard lock(mu_);
    // Compared before settings_ is overwritten. The bands are rewritten only on a change, while
    // the gain, which includes both pre-amps, is set each time.
    bool equalizerChanged = settings.equalizer != settings_.equalizer;
    settings_ = settings;
    applyGainLocked();
    if (equalizerChanged) setEqualizer(filters_, settings.equalizer);
}

// Updates the copies of the song that are still to play as well, so that a measurement arriving
// before the junction is used when the stream starts.
void Deck::measured(const std::string& id, const SongGains& gains) {
    if (song_.id == id) song_.measured = gains;
    std::lock_guard lock(mu_);
    for (auto& song : waiting_)
        if (song.id == id) song.measured = gains;
    if (next_ && next_->id == id) next_->measured = gains;
    if (inChain_.id == id) {
        inChain_.measured = gains;
        applyGainLocked();
    }
}

// Records the state asked for, which the pipeline may reach later, so playing() tells the
// intention and not what is heard at this moment.
void Deck::setState(GstState state) {
    target_ = state;
    gst_element_set_state(playbin_, state);
}

bool Deck::position(double& seconds) const {
    gint64 at = 0;
    if (!gst_element_query_position(playbin_, GST_FORMAT_TIME, &at) || at < 0) return false;
    seconds = static_cast<double>(at) / GST_SECOND;
    return true;
}

// A length of zero counts as unknown, unlike a position of zero, and seconds is then left
// untouched.
bool Deck::duration(double& seconds) const {
    gint64 length = 0;
    if (!gst_element_query_duration(playbin_, GST_FORMAT_TIME, &length) || length <= 0) return false;
    seconds = static_cast<double>(length) / GST_SECOND;
    return true;
}

// Times before the start become 0, and 1.5 seconds becomes 1,500,000,000 nanoseconds. The flush
// drops audio already queued, so the jump is heard at once; the end of the segment is left as it
// was.
bool Deck::seek(double seconds, double rate) {
    auto at = static_cast<gint64>(std::llround(std::max(0.0, seconds) * GST_SECOND));
    return gst_element_seek(playbin_, rate, GST_FORMAT_TIME,
                            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
                            at, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
}

void Deck::setVolume(double volume) { g_object_set(playbin_, "volume", volume, nullptr); }

// The level is put at 0 before the curve is attached, so the song does not sound at its former
// level until the curve applies.
void Deck::fadeIn(double seconds) {
    g_object_set(filters_.fade, "volume", 0.0, nullptr);
    startFade(filters_, 0, fadeInCurve(seconds));
}

void Deck::fadeOutFrom(double startSeconds, double seconds) {
    auto start = static_cast<GstClockTime>(std::llround(std::max(0.0, startSeconds) * GST_SECOND));
    startFade(filters_, start, fadeOutCurve(seconds));
}

double Deck::fadeOutNow(double seconds) {
    double now = static_cast<double>(chainTime_.load()) / GST_SECOND + kFadeMarginSeconds;
    fadeOutFrom(now, seconds);
    return now + seconds;
}

void Deck::endFade() { orvina::player::endFade(filters_, 1.0); }

}  // namespace orvina::player
