/*
 * Reads the tags, format, length and cover of a Matroska file by prerolling a GStreamer pipeline
 * over its descriptor, with no audio decoder in it. prepareGStreamerReading builds the one
 * pipeline; parseWithGStreamer points it at a file, collects bus messages until the streams are
 * ready or time is up, then stops it and empties it for the next file. Meanwhile GStreamer calls
 * needData and seekData for bytes and padAdded for the streams it finds. They share the global
 * Reading, whose file fields have no lock, so files must be read one after another.
 */
#include "host/tags/gst_tag_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/tag/tag.h>

#include "common/base/exact_read.h"

namespace orvina {
namespace {

// How long one file may take to give its headers: a demuxer that waits for
// more than the file holds ends here, and the helper's own deadline stands behind it.
constexpr GstClockTime readTimeout = 5 * GST_SECOND;
// The most the source hands on at a time.
constexpr guint blockBytes = 64 * 1024;

// One pipeline, made before the helper confines itself and used for every
// file: appsrc (fed from the descriptor) and the demuxer, with a fake sink
// per stream the demuxer announces.
struct Reading {
    GstElement* pipeline = nullptr;
    // Source and demuxer belong to the pipeline once added to it; these are borrowed pointers.
    GstElement* source = nullptr;
    GstElement* demuxer = nullptr;
    GstBus* bus = nullptr;
    // The file of the read in hand, for the source's callbacks.
    int fd = -1;
    guint64 length = 0;
    // Offset of the next byte to hand on: needData advances it and seekData moves it.
    guint64 position = 0;
    std::mutex mu;  // guards sinks and caps, which the streaming threads fill
    // Borrowed as well: the pipeline holds the sinks, and clearStreams takes them out before the
    // next file.
    std::vector<GstElement*> sinks;
    // The format of the first audio stream announced, as an owned reference; null until there is
    // one.
    GstCaps* audioCaps = nullptr;
};

// Null until the pipeline is fully set up. The callbacks reach their state through this pointer,
// not through their user data.
Reading* reading = nullptr;

// The source asks for bytes at its position: read them from the file.
void needData(GstAppSrc* source, guint length, gpointer) {
    Reading& r = *reading;
    if (r.position >= r.length) {
        gst_app_src_end_of_stream(source);
        return;
    }
    // The length asked for is a hint and may be 0, which becomes a full block. The result is also
    // held to the bytes left: a request for 4,096 with 10 remaining gives 10, so the subtraction
    // relies on the end check above.
    guint size = static_cast<guint>(std::min<guint64>({length ? length : blockBytes, blockBytes, r.length - r.position}));
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    std::size_t got = readAt(r.fd, r.position, reinterpret_cast<char*>(map.data), size);
    gst_buffer_unmap(buffer, &map);
    // Nothing could be read although the size promised more, as when the file has shrunk. Ending
    // the stream lets the demuxer finish instead of waiting for bytes that will not come.
    if (got == 0) {
        gst_buffer_unref(buffer);
        gst_app_src_end_of_stream(source);
        return;
    }
    // A short read is passed on as it is; the position grows by what was got, so the next call
    // carries on from there.
    gst_buffer_set_size(buffer, got);
    GST_BUFFER_OFFSET(buffer) = r.position;
    r.position += got;
    // The push takes over the buffer's reference, so there is no unref on this path.
    gst_app_src_push_buffer(source, buffer);
}

// Only notes the offset; the next needData reads from it. An offset at or past the end is accepted
// too, and needData then ends the stream.
gboolean seekData(GstAppSrc*, guint64 offset, gpointer) {
    reading->position = offset;
    return TRUE;
}

// A stream the demuxer found: a fake sink takes it, so that the pipeline
// prerolls; an audio stream's format is kept.
void padAdded(GstElement*, GstPad* pad, gpointer) {
    Reading& r = *reading;
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (!sink) return;
    // Without this the sink would hold buffers back to match the clock, though nothing is being
    // played.
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add(GST_BIN(r.pipeline), sink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
    // An element added to a pipeline already on its way to PAUSED does not follow by itself. Left
    // behind, this sink would not take the stream's data and the preroll could not complete.
    gst_element_sync_state_with_parent(sink);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    // A pad that has not settled its format yet can still say which formats it may carry.
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    std::lock_guard lock(r.mu);
    r.sinks.push_back(sink);
    if (caps && !r.audioCaps && gst_caps_get_size(caps) > 0 &&
        g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/")) {
        // The reference moves into the shared state; clearing the local pointer keeps the unref
        // below from releasing it.
        r.audioCaps = caps;
        caps = nullptr;
    }
    if (caps) gst_caps_unref(caps);
}

// Joins the values of a repeated tag in their order, skipping empty ones: artists "A", "" and "B"
// with ", " give "A, B". The peeked strings belong to the tag list and are not freed.
std::string joinedStrings(const GstTagList* tags, const char* tag, const char* separator) {
    std::string result;
    for (guint i = 0, n = gst_tag_list_get_tag_size(tags, tag); i < n; ++i) {
        const gchar* value = nullptr;
        if (!gst_tag_list_peek_string_index(tags, tag, i, &value) || !value || !*value) continue;
        if (!result.empty()) result += separator;
        result += value;
    }
    return result;
}

// A missing tag and a value of a million or more both come out as 0, the same as unknown.
int number(const GstTagList* tags, const char* tag) {
    guint value = 0;
    return gst_tag_list_get_uint(tags, tag, &value) && value < 1'000'000 ? static_cast<int>(value) : 0;
}

// Prefers the date-time tag and falls back to the plain date when that is absent or has no
// positive year. Both getters hand over a reference or copy, which is released here; 0 means no
// year.
int yearOf(const GstTagList* tags) {
    GstDateTime* when = nullptr;
    if (gst_tag_list_get_date_time(tags, GST_TAG_DATE_TIME, &when) && when) {
        int year = gst_date_time_has_year(when) ? gst_date_time_get_year(when) : 0;
        gst_date_time_unref(when);
        if (year > 0) return year;
    }
    GDate* date = nullptr;
    if (gst_tag_list_get_date(tags, GST_TAG_DATE, &date) && date) {
        int year = g_date_valid(date) ? g_date_get_year(date) : 0;
        g_date_free(date);
        return year;
    }
    return 0;
}

// The front cover when the tags mark one, else the first picture.
std::string pictureOf(const GstTagList* tags, std::size_t maxPictureBytes) {
    GstSample* chosen = nullptr;
    for (guint i = 0, n = gst_tag_list_get_tag_size(tags, GST_TAG_IMAGE); i < n; ++i) {
        GstSample* sample = nullptr;
        if (!gst_tag_list_get_sample_index(tags, GST_TAG_IMAGE, i, &sample) || !sample) continue;
        int type = GST_TAG_IMAGE_TYPE_NONE;
        const GstStructure* info = gst_sample_get_info(sample);
        if (info) gst_structure_get_enum(info, "image-type", GST_TYPE_TAG_IMAGE_TYPE, &type);
        // The first picture is held as a stand-by until a front cover replaces it. With a back
        // cover followed by a front cover, the back one is released and the search ends at the
        // front one. One sample reference is held at the end.
        if (!chosen || type == GST_TAG_IMAGE_TYPE_FRONT_COVER) {
            if (chosen) gst_sample_unref(chosen);
            chosen = sample;
            if (type == GST_TAG_IMAGE_TYPE_FRONT_COVER) break;
        } else {
            gst_sample_unref(sample);
        }
    }
    std::string bytes;
    if (!chosen) return bytes;
    GstBuffer* buffer = gst_sample_get_buffer(chosen);
    GstMapInfo map;
    // The limit applies to the picture already chosen: if that one is too large the result is
    // empty, and a smaller picture is not tried instead.
    if (buffer && gst_buffer_get_size(buffer) <= maxPictureBytes && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        bytes.assign(reinterpret_cast<const char*>(map.data), map.size);
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(chosen);
    return bytes;
}

// Codec names as the tag reader gives them, from the stream's format.
std::string codecOf(const GstStructure* format) {
    std::string_view name = gst_structure_get_name(format);
    if (name == "audio/x-opus") return "Opus";
    if (name == "audio/x-vorbis") return "Vorbis";
    if (name == "audio/x-flac") return "FLAC";
    if (name == "audio/x-speex") return "Speex";
    if (name == "audio/x-wavpack") return "WavPack";
    if (name == "audio/x-alac") return "ALAC";
    if (name == "audio/x-raw") return "PCM";
    if (name == "audio/mpeg") {
        int version = 0;
        gst_structure_get_int(format, "mpegversion", &version);
        // Version 1 is named MP3; other versions, and a format that states none, are named AAC.
        return version == 1 ? "MP3" : "AAC";
    }
    // A format without a name here is reported by its raw media type, so the codec is still not
    // empty.
    return std::string(name);
}

void takeTags(TagInfo& info, const GstTagList* tags, std::size_t maxPictureBytes) {
    info.title = joinedStrings(tags, GST_TAG_TITLE, " / ");
    info.artist = joinedStrings(tags, GST_TAG_ARTIST, ", ");
    info.album = joinedStrings(tags, GST_TAG_ALBUM, " / ");
    SongProperties& song = info.song;
    song.albumArtist = joinedStrings(tags, GST_TAG_ALBUM_ARTIST, ", ");
    song.genre = joinedStrings(tags, GST_TAG_GENRE, ", ");
    song.track = number(tags, GST_TAG_TRACK_NUMBER);
    song.trackTotal = number(tags, GST_TAG_TRACK_COUNT);
    song.disc = number(tags, GST_TAG_ALBUM_VOLUME_NUMBER);
    song.discTotal = number(tags, GST_TAG_ALBUM_VOLUME_COUNT);
    song.year = yearOf(tags);
    int bitrate = number(tags, GST_TAG_BITRATE);
    // The nominal rate stands in when the actual one is unknown. The tags count bits per second,
    // so 128,000 becomes 128 below.
    if (bitrate == 0) bitrate = number(tags, GST_TAG_NOMINAL_BITRATE);
    song.bitrate = bitrate / 1000;
    info.picture = pictureOf(tags, maxPictureBytes);
}

// Undoes what padAdded did, so that the next file starts with no sinks. It must run after the
// pipeline has stopped, when no new stream can be announced.
void clearStreams(Reading& r) {
    std::lock_guard lock(r.mu);
    for (GstElement* sink : r.sinks) {
        // An element has to be in the NULL state before its last reference goes, and removing it
        // from the pipeline drops that reference.
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(r.pipeline), sink);
    }
    r.sinks.clear();
    if (r.audioCaps) gst_caps_unref(r.audioCaps);
    r.audioCaps = nullptr;
}

// GLib and GStreamer print complaints about damaged files to standard error;
// the helper shares the app's, which keeps it for its start-up line alone.
GLogWriterOutput discardLog(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }

}  // namespace

// Looks at the first four bytes alone, so a match says nothing about whether the rest of the file
// can be read.
bool isGStreamerFile(int fd) { return readAt(fd, 0, 4) == std::string_view("\x1A\x45\xDF\xA3", 4); }

Result<void> prepareGStreamerReading() {
    // Repeated calls are cheap once the pipeline exists, which lets parseWithGStreamer call this
    // for each file.
    if (reading) return success();
    // The logs are silenced before GStreamer starts, so that its start-up messages are dropped
    // too.
    g_log_set_writer_func(discardLog, nullptr, nullptr);
    gst_debug_remove_log_function(gst_debug_log_default);
    gst_debug_set_default_threshold(GST_LEVEL_NONE);
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        // Copied before the error that owns the text is freed.
        std::string message = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return makeError("gstreamer: " + message);
    }
    // Dates in tags are read in the local time zone, which GLib reads from a
    // file once and keeps.
    g_time_zone_unref(g_time_zone_new_local());
    auto* r = new Reading;
    r->pipeline = gst_pipeline_new(nullptr);
    r->source = gst_element_factory_make("appsrc", nullptr);
    r->demuxer = gst_element_factory_make("matroskademux", nullptr);
    // Made once here so that its plugin is loaded before the helper may no longer open files.
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (!r->pipeline || !r->source || !r->demuxer || !sink) return makeError("gstreamer: no Matroska demuxer");
    // A new element has a floating reference; sinking it and then releasing it frees the element,
    // while its plugin stays loaded.
    gst_object_unref(gst_object_ref_sink(sink));
    // The typefinders name an attached picture's type.
    for (GList* item = gst_type_find_factory_get_list(); item; item = item->next) {
        gst_plugin_feature_load(GST_PLUGIN_FEATURE(item->data));
    }
    // Byte format makes the offsets given to seekData file offsets, and random access lets the
    // demuxer jump about in the file, for example to an index near its end.
    g_object_set(r->source, "stream-type", GST_APP_STREAM_TYPE_RANDOM_ACCESS, "format", GST_FORMAT_BYTES, nullptr);
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = needData;
    callbacks.seek_data = seekData;
    gst_app_src_set_callbacks(GST_APP_SRC(r->source), &callbacks, nullptr, nullptr);
    gst_bin_add_many(GST_BIN(r->pipeline), r->source, r->demuxer, nullptr);
    if (!gst_element_link(r->source, r->demuxer)) return makeError("gstreamer: cannot link the demuxer");
    // The demuxer has no stream pads until it has read a file's headers, so the sinks cannot be
    // linked here in advance.
    g_signal_connect(r->demuxer, "pad-added", G_CALLBACK(padAdded), nullptr);
    r->bus = gst_element_get_bus(r->pipeline);
    // Set last, so that a failure above leaves it null. The callbacks need it, but they do not run
    // before parseWithGStreamer starts the pipeline.
    reading = r;
    return success();
}

// Runs one file through the shared pipeline and leaves it stopped and empty again. The descriptor
// is borrowed: it must stay open during the call and is not closed here. Failures all carry the
// same "no tags" error, whatever their cause.
Result<TagInfo> parseWithGStreamer(int fd, std::size_t maxPictureBytes) {
    if (fd < 0 || !isGStreamerFile(fd)) return makeError("no tags");
    if (auto prepared = prepareGStreamerReading(); !prepared.ok()) return makeError("no tags");
    Reading& r = *reading;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size <= 0) return makeError("no tags");
    r.fd = fd;
    r.length = static_cast<guint64>(info.st_size);
    r.position = 0;
    gst_app_src_set_size(GST_APP_SRC(r.source), static_cast<gint64>(r.length));

    GstTagList* tags = gst_tag_list_new_empty();
    bool ready = false;
    // PAUSED makes the demuxer read the headers and give each sink its first data, without playing
    // on.
    if (gst_element_set_state(r.pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE) {
        // Fixed once for the whole file: each wait gets only the time left, so a steady run of tag
        // messages cannot stretch it.
        const GstClockTime deadline = gst_util_get_timestamp() + readTimeout;
        for (;;) {
            GstClockTime now = gst_util_get_timestamp();
            if (now >= deadline) break;
            GstMessage* message = gst_bus_timed_pop_filtered(
                r.bus, deadline - now,
                static_cast<GstMessageType>(GST_MESSAGE_TAG | GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
            if (!message) break;
            const GstMessageType type = GST_MESSAGE_TYPE(message);
            if (type == GST_MESSAGE_TAG) {
                GstTagList* more = nullptr;
                gst_message_parse_tag(message, &more);
                // Tags may arrive in several messages, for the file and for its streams; appending
                // keeps earlier values in front of later ones.
                gst_tag_list_insert(tags, more, GST_TAG_MERGE_APPEND);
                gst_tag_list_unref(more);
            }
            gst_message_unref(message);
            if (type == GST_MESSAGE_ASYNC_DONE || type == GST_MESSAGE_EOS) {
                ready = true;
                break;
            }
            // An error ends the wait but not the read: tags and format gathered before it are
            // still used below.
            if (type == GST_MESSAGE_ERROR) break;
        }
    }
    TagInfo read;
    read.container = "Matroska";
    // Nanoseconds, turned into milliseconds and capped at 2^30 so that the result fits an int.
    gint64 duration = 0;
    if (ready && gst_element_query_duration(r.pipeline, GST_FORMAT_TIME, &duration) && duration > 0)
        read.song.durationMs = static_cast<int>(std::min<gint64>(duration / GST_MSECOND, 1 << 30));
    {
        // The pipeline is still running here, and padAdded may be adding a stream.
        std::lock_guard lock(r.mu);
        if (r.audioCaps) {
            const GstStructure* format = gst_caps_get_structure(r.audioCaps, 0);
            read.song.codec = codecOf(format);
            gst_structure_get_int(format, "rate", &read.song.sampleRate);
            gst_structure_get_int(format, "channels", &read.song.channels);
        }
    }
    // Stopping comes first: it ends the streaming threads, so that none reads from the descriptor
    // or adds a sink during the clean-up below.
    gst_element_set_state(r.pipeline, GST_STATE_NULL);
    // Flushing drops the messages still queued. Otherwise the next file could take this one's end
    // or error for its own. Turning it off again lets the bus accept messages once more.
    gst_bus_set_flushing(r.bus, TRUE);
    gst_bus_set_flushing(r.bus, FALSE);
    clearStreams(r);
    r.fd = -1;

    // The merged list is this function's own, so it can be read after the pipeline has stopped.
    takeTags(read, tags, maxPictureBytes);
    gst_tag_list_unref(tags);
    // An unfinished read is still kept when an audio stream was recognised.
    if (!ready && read.song.codec.empty()) return makeError("no tags");
    // Genre, year or track numbers alone do not make a file count as tagged.
    read.tagged = !read.title.empty() || !read.artist.empty() || !read.album.empty() || !read.picture.empty();
    if (!read.tagged) {
        read.title.clear();
        read.artist.clear();
        read.album.clear();
    }
    return read;
}

}  // namespace orvina
