/*
 * Reads the page's JSON into a PlaybackSettings, member by member, starting from the defaults. A
 * wrong type ends the reading with an error, whereas a number out of range is pulled to the
 * nearest limit. The result is built in a local value and returned only once the known members
 * present have passed, so a caller does not receive half-read settings. Members with other names
 * are ignored.
 */
#include "host/player/playback_settings.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "common/base/json_input.h"

namespace orvina::player {

namespace {

constexpr JsonInputLimits kSettingsLimits{64 * 1024, 8};

// Finiteness is tested before the clamp, because std::clamp would turn infinity into a limit and
// let NaN through. With limits of -6 and 6, a value of 9 comes back as 6.
Result<double> numberIn(const nlohmann::json& value, const char* name, double low, double high) {
    if (!value.is_number()) return makeError(std::string("playback settings: ") + name + " must be a number");
    double number = value.get<double>();
    if (!std::isfinite(number)) return makeError(std::string("playback settings: ") + name + " must be finite");
    return std::clamp(number, low, high);
}

// Writes straight into `equalizer` as it goes, so an error at the fifth band leaves the first four
// already changed. The caller must then discard the object, as parsePlaybackSettings does with its
// local settings.
Result<void> readEqualizer(const nlohmann::json& value, Equalizer& equalizer) {
    if (!value.is_object()) return makeError("playback settings: equalizer must be an object");
    if (auto enabled = value.find("enabled"); enabled != value.end()) {
        if (!enabled->is_boolean()) return makeError("playback settings: equalizer.enabled must be a boolean");
        equalizer.enabled = enabled->get<bool>();
    }
    if (auto preAmp = value.find("preAmp"); preAmp != value.end()) {
        auto number = numberIn(*preAmp, "equalizer.preAmp", -kEqualizerLimitDb, kEqualizerLimitDb);
        if (!number.ok()) return number.error();
        equalizer.preAmpDb = number.value();
    }
    if (auto bands = value.find("bands"); bands != value.end()) {
        // The count must be exact: the loop indexes up to kEqualizerBands, so a shorter list would
        // be read past its end.
        if (!bands->is_array() || bands->size() != kEqualizerBands)
            return makeError("playback settings: equalizer.bands must hold 10 numbers");
        for (std::size_t index = 0; index < kEqualizerBands; ++index) {
            auto number = numberIn((*bands)[index], "equalizer.bands", -kEqualizerLimitDb, kEqualizerLimitDb);
            if (!number.ok()) return number.error();
            equalizer.bandsDb[index] = number.value();
        }
    }
    return success();
}

}  // namespace

// Being disabled outweighs the stored gains: bands kept at 6 dB still count as flat while
// `enabled` is false.
bool Equalizer::flat() const {
    if (!enabled) return true;
    return preAmpDb == 0 && std::all_of(bandsDb.begin(), bandsDb.end(), [](double gain) { return gain == 0; });
}

// The match is exact, so "Off" or an empty text is an error, not a default.
Result<Normalisation> parseNormalisation(std::string_view text) {
    if (text == "off") return Normalisation::off;
    if (text == "track") return Normalisation::track;
    if (text == "album") return Normalisation::album;
    return makeError("playback settings: normalisation must be off, track or album");
}

Result<PlaybackSettings> parsePlaybackSettings(std::string_view text) {
    auto parsed = parseJsonInput(text, kSettingsLimits);
    if (!parsed.ok()) return wrapError("playback settings", parsed.error());
    const nlohmann::json& value = parsed.value();
    if (!value.is_object()) return makeError("playback settings: must be an object");
    PlaybackSettings settings;
    if (auto gapless = value.find("gapless"); gapless != value.end()) {
        if (!gapless->is_boolean()) return makeError("playback settings: gapless must be a boolean");
        settings.gapless = gapless->get<bool>();
    }
    if (auto mode = value.find("normalisation"); mode != value.end()) {
        if (!mode->is_string()) return makeError("playback settings: normalisation must be off, track or album");
        auto normalisation = parseNormalisation(mode->get<std::string>());
        if (!normalisation.ok()) return normalisation.error();
        settings.normalisation = normalisation.value();
    }
    if (auto preAmp = value.find("preAmp"); preAmp != value.end()) {
        auto number = numberIn(*preAmp, "preAmp", -kPreAmpLimitDb, kPreAmpLimitDb);
        if (!number.ok()) return number.error();
        settings.preAmpDb = number.value();
    }
    // Clamped first, then cut off: 20 becomes 12, 1 stays 1, and both 0.5 and -3 end as 0.
    if (auto crossfade = value.find("crossfade"); crossfade != value.end()) {
        auto number = numberIn(*crossfade, "crossfade", 0, kLongestCrossfade);
        if (!number.ok()) return number.error();
        // Below a second a crossfade is no crossfade: the setting is off.
        settings.crossfadeSeconds = number.value() < kShortestCrossfade ? 0 : number.value();
    }
    if (auto equalizer = value.find("equalizer"); equalizer != value.end()) {
        if (auto read = readEqualizer(*equalizer, settings.equalizer); !read.ok()) return read.error();
    }
    return settings;
}

}  // namespace orvina::player
