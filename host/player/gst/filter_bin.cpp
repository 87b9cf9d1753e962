/*
 * Builds the row of GStreamer elements a deck plays through and adjusts them while it runs.
 * makeFilterBin() links the stages and shows their two ends as the bin's own pads; the other
 * functions then work on the gain, equalizer and fade elements through the pointers in FilterBin.
 * Those pointers hold no references, so they are valid only as long as the bin lives. Song gain
 * and fade use separate volume elements, so a gain change during a crossfade does not disturb the
 * curve.
 */
#include "host/player/gst/filter_bin.h"

#include <cmath>
#include <string>

#include <gst/controller/controller.h>

namespace orvina::player {

namespace {

// An octave's width around each centre: the bands meet where their
// neighbours begin.
constexpr double kOctaveWidth = 0.7071;

// Divides by 20 because the result multiplies amplitudes: -6 dB gives about 0.501 and 20 dB gives
// 10.
double decibelsToLinear(double db) { return std::pow(10.0, db / 20); }

}  // namespace

Result<FilterBin> makeFilterBin() {
    FilterBin filters;
    const char* stages[][2] = {{"scaletempo", "tempo"}, {"volume", "gain"}, {"equalizer-nbands", "equalizer"},
                               {"volume", "fade"}, {"audioconvert", "to-sink"}};
    GstElement* bin = gst_bin_new("orvina-filters");
    GstElement* previous = nullptr;
    for (const auto& stage : stages) {
        GstElement* element = gst_element_factory_make(stage[0], stage[1]);
        if (!element) {
            // The bin is still floating, so sinking and dropping it frees it together with the
            // stages already added.
            gst_object_unref(gst_object_ref_sink(bin));
            return makeError(std::string("play: the GStreamer element ") + stage[0] + " is missing");
        }
        gst_bin_add(GST_BIN(bin), element);
        if (previous && !gst_element_link(previous, element)) {
            gst_object_unref(gst_object_ref_sink(bin));
            return makeError(std::string("play: cannot link ") + stage[0]);
        }
        previous = element;
    }
    filters.bin = bin;
    filters.gain = gst_bin_get_by_name(GST_BIN(bin), "gain");
    filters.equalizer = gst_bin_get_by_name(GST_BIN(bin), "equalizer");
    filters.fade = gst_bin_get_by_name(GST_BIN(bin), "fade");
    // The bin holds its elements; the references taken above are dropped at
    // once, the bin outliving every use of them.
    for (GstElement* element : {filters.gain, filters.equalizer, filters.fade}) gst_object_unref(element);
    // The bands are child objects that this property creates, so it must be set before
    // setEqualizer() looks them up.
    g_object_set(filters.equalizer, "num-bands", static_cast<guint>(kEqualizerBands), nullptr);

    GstElement* first = gst_bin_get_by_name(GST_BIN(bin), "tempo");
    GstPad* sink = gst_element_get_static_pad(first, "sink");
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", sink));
    gst_object_unref(sink);
    gst_object_unref(first);
    // After the loop previous is the last stage, whose output becomes the bin's output.
    GstPad* source = gst_element_get_static_pad(previous, "src");
    gst_element_add_pad(bin, gst_ghost_pad_new("src", source));
    gst_object_unref(source);
    setEqualizer(filters, Equalizer{});
    return filters;
}

void setGain(const FilterBin& filters, const AppliedGain& gain, const Equalizer& equalizer) {
    // A song gain of 0.5 with an equalizer pre-amp of -6 dB gives a level of about 0.25.
    double level = gain.linear * (equalizer.enabled ? decibelsToLinear(equalizer.preAmpDb) : 1.0);
    g_object_set(filters.gain, "volume", level, nullptr);
}

void setEqualizer(const FilterBin& filters, const Equalizer& equalizer) {
    GstChildProxy* bands = GST_CHILD_PROXY(filters.equalizer);
    for (std::size_t index = 0; index < kEqualizerBands; ++index) {
        GObject* band = gst_child_proxy_get_child_by_index(bands, static_cast<guint>(index));
        if (!band) continue;
        double centre = kEqualizerCentres[index];
        double gain = equalizer.enabled ? equalizer.bandsDb[index] : 0.0;
        // The width grows with the centre: a band at 1000 Hz would be 707.1 Hz wide. Centres and
        // widths are written even while the equalizer is off.
        g_object_set(band, "freq", centre, "bandwidth", centre * kOctaveWidth, "gain", gain, nullptr);
        // The lookup returned a reference of its own, which has to be given back.
        g_object_unref(band);
    }
}

void startFade(const FilterBin& filters, GstClockTime start, const std::vector<FadePoint>& points) {
    GstObject* fade = GST_OBJECT(filters.fade);
    // An old curve must be detached first, as it would go on driving the same property. With no
    // points the function ends there, which is what endFade() uses.
    if (GstControlBinding* old = gst_object_get_control_binding(fade, "volume")) {
        gst_object_remove_control_binding(fade, old);
        gst_object_unref(old);
    }
    if (points.empty()) return;
    GstControlSource* curve = gst_interpolation_control_source_new();
    g_object_set(curve, "mode", GST_INTERPOLATION_MODE_LINEAR, nullptr);
    for (const auto& point : points) {
        // Point times count from the start of the fade: a point at 2.5 seconds in a fade starting
        // at 60 lands at 62.5 seconds of the song.
        auto at = start + static_cast<GstClockTime>(std::llround(point.seconds * GST_SECOND));
        gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(curve), at, point.gain);
    }
    // The absolute binding uses each gain as it is; the ordinary one would stretch 0 to 1 over the
    // property's whole range, which goes above full level.
    gst_object_add_control_binding(fade, gst_direct_control_binding_new_absolute(fade, "volume", curve));
    gst_object_unref(curve);
}

void endFade(const FilterBin& filters, double level) {
    // The curve goes before the level is set, or it would overwrite the value with its own.
    startFade(filters, 0, {});
    g_object_set(filters.fade, "volume", level, nullptr);
}

}  // namespace orvina::player
