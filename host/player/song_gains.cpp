/*
 * Works out the one linear factor for a song from gains in dB. gainFromR128 and measuredGains
 * first bring tag values and measured loudness to the same reference, kReferenceLufs, with
 * albumLoudness supplying the album's part; appliedGain then picks one gain and limits it.
 */
#include "host/player/song_gains.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace orvina::player {

AppliedGain appliedGain(Normalisation mode, const SongGains& tags, const SongGains& measured, double preAmpDb) {
    if (mode == Normalisation::off) return {};
    // One set is used whole, so a gain is never paired with the other set's peak. Tags that hold
    // only peaks do not count.
    const SongGains& gains = tags.any() ? tags : measured;
    std::optional<double> gain, peak;
    if (mode == Normalisation::album && gains.albumGainDb) {
        gain = gains.albumGainDb;
        peak = gains.albumPeak;
    } else if (gains.trackGainDb) {
        gain = gains.trackGainDb;
        peak = gains.trackPeak;
    } else if (gains.albumGainDb) {
        gain = gains.albumGainDb;
        peak = gains.albumPeak;
    }
    if (!gain || !std::isfinite(*gain)) return {};
    double totalDb = *gain + preAmpDb;
    AppliedGain applied;
    applied.linear = std::pow(10.0, totalDb / 20);
    bool peakKnown = peak && std::isfinite(*peak) && *peak > 0;
    // The ceiling is 1/peak but at least 1: +6 dB is about 2.0, which a peak of 0.8 holds to 1.25.
    // A peak of 1.2 gives a ceiling of 1, so a high peak alone turns no song down.
    applied.linear = std::min(applied.linear, peakKnown ? std::max(1.0, 1 / *peak) : 1.0);
    return applied;
}

double gainForLoudness(double lufs) { return kReferenceLufs - lufs; }

std::optional<double> gainFromR128(std::string_view value) {
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    // from_chars accepts a minus sign but no plus.
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    int q78 = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), q78);
    if (value.empty() || error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    if (q78 < -32768 || q78 > 32767) return std::nullopt;
    // "-512" is -2 dB against -23 LUFS; the 5 dB between the references makes it 3 dB.
    return q78 / 256.0 + (kReferenceLufs - kOpusReferenceLufs);
}

std::optional<AlbumLoudness> albumLoudness(const std::vector<MeasuredLoudness>& songs) {
    double energy = 0, seconds = 0, peak = 0;
    for (const auto& song : songs) {
        if (!(song.seconds > 0) || !std::isfinite(song.lufs)) continue;
        // Power is averaged, not decibels: 100 s at -10 and 100 s at -20 LUFS average to 0.055,
        // about -12.6 LUFS.
        energy += song.seconds * std::pow(10.0, song.lufs / 10);
        seconds += song.seconds;
        peak = std::max(peak, song.peak);
    }
    if (seconds <= 0 || energy <= 0) return std::nullopt;
    return AlbumLoudness{10 * std::log10(energy / seconds), peak};
}

SongGains measuredGains(const MeasuredLoudness& song, const std::optional<AlbumLoudness>& album) {
    auto held = [](double lufs) {
        return std::clamp(gainForLoudness(lufs), kLowestMeasuredGainDb, kHighestMeasuredGainDb);
    };
    SongGains gains;
    if (!std::isfinite(song.lufs)) return gains;
    gains.trackGainDb = held(song.lufs);
    // A peak of 0 stays unset, which appliedGain treats as unknown and so does not lift the song.
    if (song.peak > 0) gains.trackPeak = song.peak;
    if (album && std::isfinite(album->lufs)) {
        gains.albumGainDb = held(album->lufs);
        if (album->peak > 0) gains.albumPeak = album->peak;
    }
    return gains;
}

}  // namespace orvina::player
