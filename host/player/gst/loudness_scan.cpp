/*
 * Finds how loud local songs are by decoding them, unheard, into libebur128 on a low-priority
 * thread. start() wakes that thread, run() asks the host for pending songs, and measureLoudness()
 * handles them one at a time, each result going back through the host's found callback. A song
 * that carries its own track gain is left early and reported as tagged. One stop flag is shared by
 * the scanner's loops and the measurement, so closing need not wait for a whole song.
 */
#include "host/player/gst/loudness_scan.h"

#include <cmath>
#include <cstring>
#include <strings.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ebur128.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

namespace orvina::player {

namespace {

// Each look for songs takes this many at most; the next look skips those done.
constexpr std::size_t kSongsPerLook = 256;
// The longest wait for audio before the loop looks at the stop flag and the bus again.
constexpr GstClockTime kPullWait = 200 * GST_MSECOND;
// A rest between songs, so that a long scan never hogs the disk.
constexpr auto kRestBetweenSongs = std::chrono::milliseconds(20);

// Only a track gain counts, as a ReplayGain tag or an R128 comment; the 16 compared characters are
// the key with its equals sign. A song with just an album gain is still measured.
bool hasReplayGain(const GstTagList* tags) {
    gdouble value = 0;
    if (gst_tag_list_get_double(tags, GST_TAG_TRACK_GAIN, &value)) return true;
    guint count = gst_tag_list_get_tag_size(tags, GST_TAG_EXTENDED_COMMENT);
    for (guint index = 0; index < count; ++index) {
        const gchar* comment = nullptr;
        if (gst_tag_list_peek_string_index(tags, GST_TAG_EXTENDED_COMMENT, index, &comment) && comment &&
            strncasecmp(comment, "R128_TRACK_GAIN=", 16) == 0)
            return true;
    }
    return false;
}

// Runs for each pad the decoder adds. Its caps may not be settled yet, so the possible ones are
// asked for instead. Pads that are not audio are passed over, and so is a further audio pad once
// the converter is linked.
void linkAudio(GstElement*, GstPad* pad, gpointer convert) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    bool audio = caps && gst_caps_get_size(caps) > 0 &&
                 g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/");
    if (caps) gst_caps_unref(caps);
    if (!audio) return;
    GstPad* sink = gst_element_get_static_pad(GST_ELEMENT(convert), "sink");
    if (!gst_pad_is_linked(sink)) gst_pad_link(pad, sink);
    gst_object_unref(sink);
}

// Frees the libebur128 state on whichever path the measurement returns.
struct Meter {
    ebur128_state* state = nullptr;
    unsigned channels = 0;
    unsigned long rate = 0;
    std::uint64_t frames = 0;
    ~Meter() {
        if (state) ebur128_destroy(&state);
    }
};

}  // namespace

// Returns the result as first constructed when the song cannot be read or the scan is stopped;
// kind is set only for tags or a completed measurement.
LoudnessResult measureLoudness(const std::string& path, const std::atomic<bool>& stop) {
    LoudnessResult result;
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) return result;
    GstElement* pipeline = gst_pipeline_new("orvina-loudness");
    GstElement* decode = gst_element_factory_make("uridecodebin", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!pipeline || !decode || !convert || !sink) {
        for (GstElement* element : {pipeline, decode, convert, sink})
            if (element) gst_object_unref(gst_object_ref_sink(element));
        g_free(uri);
        return result;
    }
    g_object_set(decode, "uri", uri, nullptr);
    g_free(uri);
    GstCaps* floats = gst_caps_from_string("audio/x-raw,format=F32LE,layout=interleaved");
    // Without sync the sink does not wait for the clock, so decoding runs as fast as it can. The
    // limit of 8 buffers holds the decoder back when the meter is slower, which bounds memory.
    g_object_set(sink, "caps", floats, "sync", FALSE, "max-buffers", 8u, nullptr);
    gst_caps_unref(floats);
    gst_bin_add_many(GST_BIN(pipeline), decode, convert, sink, nullptr);
    gst_element_link(convert, sink);
    // The decoder has no output pads until it knows the file, so this link cannot be made up front
    // like the one above.
    g_signal_connect(decode, "pad-added", G_CALLBACK(linkAudio), convert);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));

    Meter meter;
    bool failed = false, tagged = false;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    while (!stop.load() && !failed && !tagged) {
        // The bus is emptied before each pull, so a tag or an error ends the work without decoding
        // the rest.
        while (GstMessage* message = gst_bus_pop_filtered(
                   bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_TAG))) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                failed = true;
            } else {
                GstTagList* tags = nullptr;
                gst_message_parse_tag(message, &tags);
                if (tags && hasReplayGain(tags)) tagged = true;
                if (tags) gst_tag_list_unref(tags);
            }
            gst_message_unref(message);
        }
        if (failed || tagged) break;
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kPullWait);
        if (!sample) {
            // No sample means either the end of the song or that the wait ran out; only the end
            // leaves the loop.
            if (gst_app_sink_is_eos(GST_APP_SINK(sink))) break;
            continue;
        }
        // The format is known only with the first sample, so the meter is set up here. If that
        // fails, the rest of the round still runs so that the sample is released.
        if (!meter.state) {
            GstStructure* format = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
            gint channels = 0, rate = 0;
            gst_structure_get_int(format, "channels", &channels);
            gst_structure_get_int(format, "rate", &rate);
            if (channels > 0 && rate > 0) {
                meter.channels = static_cast<unsigned>(channels);
                meter.rate = static_cast<unsigned long>(rate);
                meter.state = ebur128_init(meter.channels, meter.rate, EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
            }
            if (!meter.state) failed = true;
        }
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (meter.state && buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // A frame is one sample for each channel: 8192 bytes of stereo floats are 1024 frames.
            std::size_t frames = map.size / (sizeof(float) * meter.channels);
            ebur128_add_frames_float(meter.state, reinterpret_cast<const float*>(map.data), frames);
            meter.frames += frames;
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    // A pipeline must be in the NULL state before its last reference is dropped.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);

    // Checked first, because a stopped scan has heard only part of the song and its figures would
    // be wrong.
    if (stop.load()) return result;
    if (tagged) {
        result.kind = LoudnessResult::Kind::tags;
        return result;
    }
    if (failed || !meter.state || meter.frames == 0) return result;
    double lufs = -HUGE_VAL;
    if (ebur128_loudness_global(meter.state, &lufs) != EBUR128_SUCCESS) return result;
    double peak = 0;
    // The song's peak is that of its loudest channel.
    for (unsigned channel = 0; channel < meter.channels; ++channel) {
        double channelPeak = 0;
        if (ebur128_sample_peak(meter.state, channel, &channelPeak) == EBUR128_SUCCESS) peak = std::max(peak, channelPeak);
    }
    result.kind = LoudnessResult::Kind::measured;
    // Silence has no loudness: it is noted as the quietest a gain can lift.
    result.measured.lufs = std::isfinite(lufs) ? lufs : -70;
    result.measured.peak = peak;
    // 441,000 frames at 44,100 a second give 10 seconds.
    result.measured.seconds = static_cast<double>(meter.frames) / static_cast<double>(meter.rate);
    return result;
}

// The flag also reaches the measurement in hand, which is given up unreported, and the join keeps
// the members alive until the thread has left them.
LoudnessScanner::~LoudnessScanner() {
    stopping_.store(true);
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// Starts the thread on the first call. A call during a look is remembered in again_ and leads to
// one more look, however many such calls there were.
void LoudnessScanner::start() {
    std::lock_guard lock(mu_);
    again_ = true;
    if (!started_) {
        started_ = true;
        thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
}

// again_ is cleared and working_ set under the same lock, so no false idle shows between the
// request and the look.
bool LoudnessScanner::idle() {
    std::lock_guard lock(mu_);
    return !again_ && !working_;
}

void LoudnessScanner::run() {
    // The measurement yields to everything else: a nice value applies to the
    // calling thread alone on Linux.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        g_clear_error(&error);
        return;
    }
    std::unique_lock lock(mu_);
    while (!stopping_.load()) {
        wake_.wait(lock, [&] { return again_ || stopping_.load(); });
        if (stopping_.load()) return;
        again_ = false;
        working_ = true;
        // The lock is released for the whole look, so start() and idle() do not wait for songs to
        // be measured.
        lock.unlock();
        // Asks batch after batch until one brings nothing new. The request grows by the number
        // already looked at: with 300 seen it asks for 556, so that seen songs still listed cannot
        // crowd out new ones.
        for (;;) {
            // What was found is kept a moment later (by song details' own
            // worker): a look soon after may still list it, so it is skipped.
            auto songs = host_.pending ? host_.pending(kSongsPerLook + looked_.size()) : std::vector<ScanSong>{};
            std::size_t measured = 0;
            for (const auto& song : songs) {
                if (stopping_.load()) break;
                // A song is noted before it is measured, so one that fails is not tried again by
                // this scanner.
                if (!looked_.insert(song.id).second) continue;
                LoudnessResult result = measureLoudness(song.path, stopping_);
                // A result cut short by stopping must not reach the host as if it were the song's.
                if (stopping_.load()) break;
                if (host_.found) host_.found(song, result);
                ++measured;
                std::this_thread::sleep_for(kRestBetweenSongs);
            }
            if (measured == 0 || stopping_.load()) break;
        }
        lock.lock();
        working_ = false;
    }
}

}  // namespace orvina::player
