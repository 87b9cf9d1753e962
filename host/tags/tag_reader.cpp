#include "host/tags/tag_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <unistd.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/infotag.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tpropertymap.h>
#include <taglib/tfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include "common/base/exact_read.h"
#include "host/tags/tag_nesting.h"
#include "host/tags/tag_stream.h"

namespace orvina {
namespace {

// What TagLib may read from one file: room for a cover at the import limit
// stored as base64 in a Vorbis comment, other pictures beside it and the
// parsers' own probing. Real tags are far smaller.
constexpr std::uint64_t tagReadBudget = 32ull * 1024 * 1024;

Error noTags() { return makeError("no tags"); }

// TagLib prints parser complaints to standard error in some builds; the
// program keeps standard error for its start-up failure line alone.
class SilentDebugListener : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String&) override {}
};

void silenceTagLib() {
    static SilentDebugListener listener;
    static std::once_flag once;
    std::call_once(once, [] { TagLib::setDebugListener(&listener); });
}

// A bare TagLib file over our stream, for reading a tag at a known offset
// (ID3v2 inside DSF, ID3v1 at the end of anything else).
class PlainFile : public TagLib::File {
public:
    explicit PlainFile(TagLib::IOStream* stream) : TagLib::File(stream) {}
    TagLib::Tag* tag() const override { return nullptr; }
    TagLib::AudioProperties* audioProperties() const override { return nullptr; }
    bool save() override { return false; }
};

enum class Container { flac, oggVorbis, oggOpus, oggFlac, mp4, mpeg, mpegFrames, dsf, wav, other };

// Whether `bytes` hold `prefix` from `offset` on.
bool hasBytesAt(std::string_view bytes, std::size_t offset, std::string_view prefix) {
    return offset <= bytes.size() && bytes.substr(offset).starts_with(prefix);
}

std::uint64_t littleEndian64(const std::string& bytes, std::size_t offset) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

// An Ogg stream's first page carries the codec's identification header; its
// packet starts after the 27-byte page header and the segment table.
Container oggCodec(const std::string& head) {
    if (head.size() < 27) return Container::other;
    std::size_t packet = 27 + static_cast<unsigned char>(head[26]);
    if (hasBytesAt(head, packet, "OpusHead")) return Container::oggOpus;
    if (hasBytesAt(head, packet, "\x01vorbis")) return Container::oggVorbis;
    if (hasBytesAt(head, packet, "\x7F" "FLAC")) return Container::oggFlac;
    return Container::other;
}

Container recognise(const std::string& head) {
    if (hasBytesAt(head, 0, "fLaC")) return Container::flac;
    if (hasBytesAt(head, 0, "OggS")) return oggCodec(head);
    if (hasBytesAt(head, 4, "ftyp")) return Container::mp4;
    if (hasBytesAt(head, 0, "ID3")) return Container::mpeg;
    if (hasBytesAt(head, 0, "DSD ")) return Container::dsf;
    if (hasBytesAt(head, 0, "RIFF") && hasBytesAt(head, 8, "WAVE")) return Container::wav;
    // MPEG audio with no ID3v2 tag starts with a frame: eleven set sync bits
    // and a layer other than the reserved 00 (which ADTS AAC uses).
    if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
        (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0 && (static_cast<unsigned char>(head[1]) & 0x06) != 0)
        return Container::mpegFrames;
    return Container::other;
}

std::string text(const TagLib::String& value) { return value.to8Bit(true); }

void takeText(TagInfo& info, const TagLib::Tag& tag) {
    info.title = text(tag.title());
    info.artist = text(tag.artist());
    info.album = text(tag.album());
}

std::string trimmed(const TagLib::String& value) {
    std::string bytes = text(value);
    const char* space = " \t\r\n\f\v";
    std::size_t first = bytes.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return bytes.substr(first, bytes.find_last_not_of(space) - first + 1);
}

// The leading decimal number of `value` ("3" of "3/12", "2019" of
// "2019-05-01"), 0 when there is none or it is implausibly large.
int leadingNumber(const std::string& value, std::size_t from = 0) {
    std::size_t at = from;
    while (at < value.size() && value[at] == ' ') ++at;
    int number = 0;
    std::size_t digits = 0;
    for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at, ++digits) {
        if (digits >= 6) return 0;
        number = number * 10 + (value[at] - '0');
    }
    return number;
}

// "3/12" gives 3 and 12; "3" gives 3 and leaves the total as it was.
void takeNumberAndTotal(const std::string& value, int& number, int& total) {
    if (value.empty()) return;
    number = leadingNumber(value);
    std::size_t slash = value.find('/');
    if (slash != std::string::npos) {
        if (int parsed = leadingNumber(value, slash + 1)) total = parsed;
    }
}

std::string firstValue(const TagLib::PropertyMap& properties, const char* key) {
    auto found = properties.find(key);
    if (found == properties.end() || found->second.isEmpty()) return {};
    return trimmed(found->second.front());
}

// The numbering, year, genre and album artist under the tag library's
// common names, which every format's tag maps its own fields to (TRCK and
// TPOS in ID3v2, trkn and disk in MP4, TRACKNUMBER in Vorbis comments).
void takeProperties(TagInfo& info, const TagLib::PropertyMap& properties) {
    SongProperties& song = info.song;
    takeNumberAndTotal(firstValue(properties, "TRACKNUMBER"), song.track, song.trackTotal);
    takeNumberAndTotal(firstValue(properties, "DISCNUMBER"), song.disc, song.discTotal);
    for (const char* key : {"TRACKTOTAL", "TOTALTRACKS"})
        if (int total = leadingNumber(firstValue(properties, key))) song.trackTotal = total;
    for (const char* key : {"DISCTOTAL", "TOTALDISCS"})
        if (int total = leadingNumber(firstValue(properties, key))) song.discTotal = total;
    for (const char* key : {"DATE", "YEAR", "ORIGINALDATE"}) {
        if (song.year) break;
        song.year = leadingNumber(firstValue(properties, key));
    }
    song.genre = firstValue(properties, "GENRE");
    song.albumArtist = firstValue(properties, "ALBUMARTIST");
    if (song.albumArtist.empty()) song.albumArtist = firstValue(properties, "ALBUM ARTIST");
}

void takeAudio(TagInfo& info, const TagLib::AudioProperties* audio, const char* codec) {
    if (!audio) return;
    SongProperties& song = info.song;
    song.durationMs = std::max(0, audio->lengthInMilliseconds());
    song.bitrate = std::max(0, audio->bitrate());
    song.sampleRate = std::max(0, audio->sampleRate());
    song.channels = std::max(0, audio->channels());
    if (song.durationMs || song.sampleRate) song.codec = codec;
}

bool hasAudio(const TagInfo& info) { return info.song.durationMs > 0 || info.song.sampleRate > 0; }

// A recognised file without tags: its audio alone, when it has any.
Result<TagInfo> untagged(TagInfo info) {
    if (!hasAudio(info)) return noTags();
    info.title.clear();
    info.artist.clear();
    info.album.clear();
    info.picture.clear();
    info.tagged = false;
    return info;
}

// Keeps the chosen picture only when it fits the caller's limit, so that a
// huge one is never copied.
void takePicture(TagInfo& info, const TagLib::ByteVector* picture, std::size_t maxPictureBytes) {
    if (picture && picture->size() <= maxPictureBytes) info.picture.assign(picture->data(), picture->size());
}

void takeId3v2Picture(TagInfo& info, TagLib::ID3v2::Tag& tag, std::size_t maxPictureBytes) {
    const TagLib::ID3v2::AttachedPictureFrame* chosen = nullptr;
    for (auto* frame : tag.frameList("APIC")) {
        auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (!picture) continue;
        if (!chosen) chosen = picture;
        if (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) {
            chosen = picture;
            break;
        }
    }
    if (!chosen) return;
    TagLib::ByteVector bytes = chosen->picture();
    takePicture(info, &bytes, maxPictureBytes);
}

void takeFlacPicture(TagInfo& info, const TagLib::List<TagLib::FLAC::Picture*>& pictures,
                     std::size_t maxPictureBytes) {
    const TagLib::FLAC::Picture* chosen = nullptr;
    for (auto* picture : pictures) {
        if (!picture) continue;
        if (!chosen) chosen = picture;
        if (picture->type() == TagLib::FLAC::Picture::FrontCover) {
            chosen = picture;
            break;
        }
    }
    if (!chosen) return;
    TagLib::ByteVector bytes = chosen->data();
    takePicture(info, &bytes, maxPictureBytes);
}

// Fills `info` from an ID3v2 tag; false when there is none.
bool takeId3v2(TagInfo& info, TagLib::ID3v2::Tag* tag, std::size_t maxPictureBytes) {
    if (!tag || !tag->header() || tag->header()->tagSize() == 0) return false;
    takeText(info, *tag);
    takeProperties(info, tag->properties());
    takeId3v2Picture(info, *tag, maxPictureBytes);
    return true;
}

Result<TagInfo> fromXiph(TagLib::Ogg::XiphComment* comment, const TagLib::AudioProperties* audio,
                         const char* codec, std::size_t maxPictureBytes) {
    TagInfo info;
    takeAudio(info, audio, codec);
    if (!comment) return untagged(std::move(info));
    takeText(info, *comment);
    takeProperties(info, comment->properties());
    takeFlacPicture(info, comment->pictureList(), maxPictureBytes);
    return info;
}

Result<TagInfo> readFlac(BudgetedTagStream& stream, std::size_t maxPictureBytes) {
    TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true);
    if (!file.isValid()) return noTags();
    TagInfo info;
    takeAudio(info, file.audioProperties(), "FLAC");
    auto* comment = file.hasXiphComment() ? file.xiphComment() : nullptr;
    auto pictures = file.pictureList();
    if (!comment && pictures.isEmpty()) return untagged(std::move(info));
    if (comment) {
        takeText(info, *comment);
        takeProperties(info, comment->properties());
    }
    // Pictures normally live in their own metadata blocks; a few taggers put
    // them in the comment instead.
    if (pictures.isEmpty() && comment) pictures = comment->pictureList();
    takeFlacPicture(info, pictures, maxPictureBytes);
    return info;
}

template <class OggFile>
Result<TagInfo> readOgg(BudgetedTagStream& stream, const char* codec, std::size_t maxPictureBytes) {
    OggFile file(&stream, true);
    if (!file.isValid()) return noTags();
    return fromXiph(file.tag(), file.audioProperties(), codec, maxPictureBytes);
}

const char* mp4Codec(const TagLib::MP4::Properties* audio) {
    if (audio && audio->codec() == TagLib::MP4::Properties::ALAC) return "ALAC";
    return "AAC";
}

Result<TagInfo> readMp4(BudgetedTagStream& stream, std::size_t maxPictureBytes) {
    TagLib::MP4::File file(&stream, true);
    if (!file.isValid()) return noTags();
    TagInfo info;
    takeAudio(info, file.audioProperties(), mp4Codec(file.audioProperties()));
    if (!file.tag()) return untagged(std::move(info));
    TagLib::MP4::Tag& tag = *file.tag();
    takeText(info, tag);
    takeProperties(info, tag.properties());
    if (tag.contains("covr")) {
        // covr carries no picture kinds; the first one is the cover.
        auto covers = tag.item("covr").toCoverArtList();
        if (!covers.isEmpty()) {
            TagLib::ByteVector bytes = covers.front().data();
            takePicture(info, &bytes, maxPictureBytes);
        }
    }
    return info;
}

Result<TagInfo> readMpeg(BudgetedTagStream& stream, std::size_t maxPictureBytes) {
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true);
    if (!file.isValid()) return noTags();
    TagInfo info;
    takeAudio(info, file.audioProperties(), "MP3");
    if (file.hasID3v2Tag() && takeId3v2(info, file.ID3v2Tag(), maxPictureBytes)) return info;
    if (file.hasID3v1Tag() && file.ID3v1Tag()) {
        takeText(info, *file.ID3v1Tag());
        takeProperties(info, file.ID3v1Tag()->properties());
        return info;
    }
    return untagged(std::move(info));
}

// RIFF INFO's text fields, which ffmpeg and most rippers write into WAV;
// false when it names none of them (ffmpeg writes only its own name, ISFT,
// into an otherwise untagged file). ffmpeg writes the track as IPRT, most
// others as ITRK.
bool takeRiffInfo(TagInfo& info, TagLib::RIFF::Info::Tag& tag) {
    std::string track = trimmed(tag.fieldText("ITRK"));
    if (track.empty()) track = trimmed(tag.fieldText("IPRT"));
    std::string year = trimmed(tag.fieldText("ICRD"));
    std::string genre = trimmed(tag.fieldText("IGNR"));
    std::string title = text(tag.fieldText("INAM"));
    std::string artist = text(tag.fieldText("IART"));
    std::string album = text(tag.fieldText("IPRD"));
    if (title.empty() && artist.empty() && album.empty() && track.empty() && year.empty() && genre.empty())
        return false;
    info.title = std::move(title);
    info.artist = std::move(artist);
    info.album = std::move(album);
    SongProperties& song = info.song;
    takeNumberAndTotal(track, song.track, song.trackTotal);
    song.year = leadingNumber(year);
    song.genre = std::move(genre);
    return true;
}

const char* wavCodec(const TagLib::RIFF::WAV::Properties* audio) {
    // Format tags 1 (integer PCM), 3 (float) and 0xFFFE (extensible) are plain samples.
    if (!audio) return "PCM";
    int format = audio->format();
    return format == 1 || format == 3 || format == 0xFFFE ? "PCM" : "WAV";
}

Result<TagInfo> readWav(BudgetedTagStream& stream, std::size_t maxPictureBytes) {
    TagLib::RIFF::WAV::File file(&stream, true);
    if (!file.isValid()) return noTags();
    TagInfo info;
    takeAudio(info, file.audioProperties(), wavCodec(file.audioProperties()));
    // An "id3 " chunk is what taggers write for WAV and the only place for a
    // picture; without one, the RIFF INFO list gives the texts.
    if (file.hasID3v2Tag() && takeId3v2(info, file.ID3v2Tag(), maxPictureBytes)) return info;
    if (file.hasInfoTag() && file.InfoTag() && takeRiffInfo(info, *file.InfoTag())) return info;
    return untagged(std::move(info));
}

// DSF: a 28-byte "DSD " chunk (id, chunk size, file size, metadata offset,
// all little-endian) whose last field points at an ID3v2 tag, or is 0.
Result<TagInfo> readDsf(int fd, BudgetedTagStream& stream, std::size_t maxPictureBytes) {
    std::string header = readAt(fd, 0, 28);
    if (header.size() < 28) return noTags();
    std::uint64_t metadataOffset = littleEndian64(header, 20);
    auto length = static_cast<std::uint64_t>(stream.length());
    if (metadataOffset < 28 || metadataOffset >= length || length - metadataOffset < 10) return noTags();
    if (!hasBytesAt(readAt(fd, metadataOffset, 3), 0, "ID3")) return noTags();
    PlainFile file(&stream);
    TagLib::ID3v2::Tag tag(&file, static_cast<long>(metadataOffset), TagLib::ID3v2::FrameFactory::instance());
    TagInfo info;
    if (!takeId3v2(info, &tag, maxPictureBytes)) return noTags();
    return info;
}

Result<TagInfo> readId3v1(int fd, BudgetedTagStream& stream) {
    long length = stream.length();
    if (length < 128) return noTags();
    if (!hasBytesAt(readAt(fd, static_cast<std::uint64_t>(length - 128), 3), 0, "TAG")) return noTags();
    PlainFile file(&stream);
    TagLib::ID3v1::Tag tag(&file, length - 128);
    TagInfo info;
    takeText(info, tag);
    takeProperties(info, tag.properties());
    return info;
}

// The nesting the tag library would follow by recursion, checked first.
Result<void> checkNesting(int fd, Container container, std::uint64_t length) {
    switch (container) {
        case Container::mp4: return checkMp4Nesting(fd, length);
        case Container::mpeg: return checkId3v2Nesting(fd, 0, length);
        case Container::mpegFrames: return success();
        case Container::wav: return checkWavNesting(fd, length);
        case Container::dsf: {
            std::string header = readAt(fd, 0, 28);
            if (header.size() < 28) return success();
            return checkId3v2Nesting(fd, littleEndian64(header, 20), length);
        }
        default: return success();
    }
}

Result<TagInfo> readRecognised(int fd, std::size_t maxPictureBytes, std::uint64_t readBudget) {
    // Enough for an Ogg page header with a full segment table and the codec's magic.
    std::string head = readAt(fd, 0, 27 + 255 + 8);
    BudgetedTagStream stream(fd, readBudget);
    Container container = recognise(head);
    if (auto nesting = checkNesting(fd, container, static_cast<std::uint64_t>(stream.length())); !nesting.ok())
        return nesting.error();
    switch (container) {
        case Container::flac: return readFlac(stream, maxPictureBytes);
        case Container::oggVorbis: return readOgg<TagLib::Ogg::Vorbis::File>(stream, "Vorbis", maxPictureBytes);
        case Container::oggOpus: return readOgg<TagLib::Ogg::Opus::File>(stream, "Opus", maxPictureBytes);
        case Container::oggFlac: return readOgg<TagLib::Ogg::FLAC::File>(stream, "FLAC", maxPictureBytes);
        case Container::mp4: return readMp4(stream, maxPictureBytes);
        case Container::mpeg:
        case Container::mpegFrames: return readMpeg(stream, maxPictureBytes);
        case Container::dsf: return readDsf(fd, stream, maxPictureBytes);
        case Container::wav: return readWav(stream, maxPictureBytes);
        case Container::other: return readId3v1(fd, stream);
    }
    return noTags();
}

}  // namespace

Result<TagInfo> parseTags(int fd, std::size_t maxPictureBytes) { return parseTags(fd, maxPictureBytes, tagReadBudget); }

Result<TagInfo> parseTags(int fd, std::size_t maxPictureBytes, std::uint64_t readBudget) {
    auto song = parseSong(fd, maxPictureBytes, readBudget);
    if (song.ok() && !song.value().tagged) return noTags();
    return song;
}

Result<TagInfo> parseSong(int fd, std::size_t maxPictureBytes) { return parseSong(fd, maxPictureBytes, tagReadBudget); }

Result<TagInfo> parseSong(int fd, std::size_t maxPictureBytes, std::uint64_t readBudget) {
    if (fd < 0) return noTags();
    silenceTagLib();
    // TagLib reports damage by giving less, but it allocates with new, and a
    // failed allocation must not take the import down.
    try {
        return readRecognised(fd, maxPictureBytes, readBudget);
    } catch (const std::exception&) {
        return noTags();
    }
}

}  // namespace orvina
