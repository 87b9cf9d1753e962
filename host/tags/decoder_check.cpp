#include "host/tags/decoder_check.h"

#include <map>
#include <mutex>
#include <utility>

#include <gst/gst.h>

namespace orvina {
namespace {

// What reads a container or decodes a codec: the caps its sink must accept,
// the name the listener is told and the Debian package that brings it.
struct Need {
    std::string_view key;
    const char* caps;
    const char* name;
    const char* package;
};

// Containers whose codec's decoder does not take the file itself.
constexpr Need containerNeeds[] = {
    {"Ogg", "application/ogg", "Ogg", "gstreamer1.0-plugins-base"},
    {"MP4", "video/quicktime", "MP4", "gstreamer1.0-plugins-good"},
    {"Matroska", "video/x-matroska", "Matroska", "gstreamer1.0-plugins-good"},
    {"WAV", "audio/x-wav", "WAV", "gstreamer1.0-plugins-good"},
    {"AIFF", "audio/x-aiff", "AIFF", "gstreamer1.0-plugins-bad"},
    {"DSF", "application/x-gst-av-dsf", "DSD", "gstreamer1.0-libav"},
    {"APE", "application/x-ape", "Monkey's Audio", "gstreamer1.0-libav"},
};

constexpr Need codecNeeds[] = {
    {"MP3", "audio/mpeg, mpegversion=(int)1, layer=(int)3", "MP3", "gstreamer1.0-plugins-good"},
    {"AAC", "audio/mpeg, mpegversion=(int)4", "AAC", "gstreamer1.0-libav"},
    {"ALAC", "audio/x-alac", "ALAC", "gstreamer1.0-libav"},
    {"FLAC", "audio/x-flac", "FLAC", "gstreamer1.0-plugins-good"},
    {"Vorbis", "audio/x-vorbis", "Vorbis", "gstreamer1.0-plugins-base"},
    {"Opus", "audio/x-opus", "Opus", "gstreamer1.0-plugins-base"},
    {"Speex", "audio/x-speex", "Speex", "gstreamer1.0-plugins-good"},
    {"WavPack", "audio/x-wavpack", "WavPack", "gstreamer1.0-plugins-good"},
    {"APE", "audio/x-ffmpeg-parsed-ape", "Monkey's Audio", "gstreamer1.0-libav"},
    {"DSD", "audio/x-dsd", "DSD", "gstreamer1.0-libav"},
};

// Readers that exist but cannot serve the web engine, which streams every
// song over HTTP: gst-libav runs these demuxers only on a file it can read
// at will and refuses a stream ("can't reliably operate in push-mode"). The
// APE one is the only reader of Monkey's Audio in Debian 12's GStreamer.
constexpr std::string_view fileOnlyReaders[] = {"avdemux_ape"};

const Need* find(const auto& table, std::string_view key) {
    for (const Need& need : table)
        if (need.key == key) return &need;
    return nullptr;
}

bool isFileOnly(GstElementFactory* factory) {
    std::string_view name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory));
    for (std::string_view fileOnly : fileOnlyReaders)
        if (name == fileOnly) return true;
    return false;
}

enum class Found { streaming, fileOnly, none };

// Whether an element of `type` (demuxers and parsers, or audio decoders) of
// a rank that automatic plugging takes accepts `caps` on its sink.
Found findElement(GstElementFactoryListType type, const char* capsText) {
    GstCaps* caps = gst_caps_from_string(capsText);
    if (!caps) return Found::none;
    GList* all = gst_element_factory_list_get_elements(type, GST_RANK_MARGINAL);
    GList* accepting = gst_element_factory_list_filter(all, caps, GST_PAD_SINK, FALSE);
    Found found = Found::none;
    for (GList* item = accepting; item; item = item->next) {
        if (!isFileOnly(GST_ELEMENT_FACTORY(item->data))) {
            found = Found::streaming;
            break;
        }
        found = Found::fileOnly;
    }
    gst_plugin_feature_list_free(accepting);
    gst_plugin_feature_list_free(all);
    gst_caps_unref(caps);
    return found;
}

DecoderCheck missing(const Need& need) {
    return {std::string("no decoder for ") + need.name + " audio is installed (" + need.package + ")",
            "no decoder installed"};
}

DecoderCheck askRegistry(std::string_view container, std::string_view codec) {
    if (const Need* need = find(containerNeeds, container)) {
        switch (findElement(GST_ELEMENT_FACTORY_TYPE_DEMUXER | GST_ELEMENT_FACTORY_TYPE_PARSER, need->caps)) {
            case Found::streaming: break;
            case Found::fileOnly:
                return {std::string(need->name) + " files cannot be played: GStreamer reads them only from a local file"
                                                  ", and the player streams its songs",
                        "cannot be streamed"};
            case Found::none: return missing(*need);
        }
    }
    if (const Need* need = find(codecNeeds, codec)) {
        if (findElement(GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, need->caps) ==
            Found::none)
            return missing(*need);
    }
    return {};
}

}  // namespace

DecoderCheck missingDecoder(std::string_view container, std::string_view codec) {
    static std::mutex mutex;
    static bool initialised = false;
    static bool usable = false;
    static std::map<std::pair<std::string, std::string>, DecoderCheck> answers;
    std::lock_guard lock(mutex);
    if (!initialised) {
        initialised = true;
        usable = gst_init_check(nullptr, nullptr, nullptr);
    }
    if (!usable) return {};
    auto key = std::pair{std::string(container), std::string(codec)};
    auto known = answers.find(key);
    if (known != answers.end()) return known->second;
    DecoderCheck answer = askRegistry(container, codec);
    answers.emplace(std::move(key), answer);
    return answer;
}

}  // namespace orvina
