// Which files the installed GStreamer can play, asked of its registry: on
// this machine (every decoder of the packages the build installs) all but
// Monkey's Audio, whose only reader cannot read a stream; with a decoder
// ranked out (as GStreamer's automatic plugging would leave it) its files are
// refused with its name and package. Each case runs in a process of its own,
// so the ranks are set before GStreamer starts.
#include <cstdlib>

#include <gtest/gtest.h>

#include "host/tags/decoder_check.h"

namespace orvina {
namespace {

TEST(DecoderCheck, WhatThisMachinePlaysPassesAndMonkeysAudioCannotBeStreamed) {
    struct Case {
        const char* container;
        const char* codec;
    } playable[] = {
        {"MPEG", "MP3"}, {"MP4", "AAC"}, {"MP4", "ALAC"}, {"ADTS", "AAC"}, {"FLAC", "FLAC"}, {"Ogg", "Vorbis"},
        {"Ogg", "Opus"}, {"Ogg", "Speex"}, {"Ogg", "FLAC"}, {"WAV", "PCM"}, {"AIFF", "PCM"}, {"WavPack", "WavPack"},
        {"Matroska", "Opus"}, {"DSF", "DSD"}, {"", ""}, {"Unheard", "Of"},
    };
    for (const auto& c : playable) {
        DecoderCheck check = missingDecoder(c.container, c.codec);
        EXPECT_EQ(check.reason, "") << c.container << " " << c.codec;
    }
    DecoderCheck ape = missingDecoder("APE", "APE");
    EXPECT_EQ(ape.reason, "Monkey's Audio files cannot be played: GStreamer reads them only from a local file, "
                          "and the player streams its songs");
    EXPECT_EQ(ape.group, "cannot be streamed");
}

TEST(DecoderCheck, ADecoderRankedOutRefusesItsFilesByNameAndPackage) {
    ::setenv("GST_PLUGIN_FEATURE_RANK", "wavpackdec:NONE,matroskademux:NONE,speexdec:NONE,avdec_speex:NONE", 1);
    DecoderCheck wavpack = missingDecoder("WavPack", "WavPack");
    EXPECT_EQ(wavpack.reason, "no decoder for WavPack audio is installed (gstreamer1.0-plugins-good)");
    EXPECT_EQ(wavpack.group, "no decoder installed");
    EXPECT_EQ(missingDecoder("Matroska", "Opus").reason,
              "no decoder for Matroska audio is installed (gstreamer1.0-plugins-good)");
    EXPECT_EQ(missingDecoder("Ogg", "Speex").reason, "no decoder for Speex audio is installed (gstreamer1.0-plugins-good)");
    EXPECT_EQ(missingDecoder("Ogg", "Vorbis").reason, "");
}

}  // namespace
}  // namespace orvina
