#include "host/tags/tag_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <unistd.h>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apeitem.h>
#include <taglib/apetag.h>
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
#include <taglib/oggpageheader.h>
#include <taglib/opusfile.h>
#include <taglib/infotag.h>
#include <taglib/speexfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tpropertymap.h>
#include <taglib/tfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include "common/base/exact_read.h"
#include "host/tags/adts_audio.h"
#include "host/tags/id3v2_repair.h"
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

enum class Container {
    flac, oggVorbis, oggOpus, oggFlac, oggSpeex, mp4, mpeg, mpegFrames, adts, dsf, wav, aiff, wavPack, ape, matroska,
    other
};

// The container's name as TagInfo::container gives it.
const char* containerName(Container container) {
    switch (container) {
        case Container::flac: return "FLAC";
        case Container::oggVorbis:
        case Container::oggOpus:
        case Container::oggFlac:
        case Container::oggSpeex: return "Ogg";
        case Container::mp4: return "MP4";
        case Container::mpeg:
        case Container::mpegFrames: return "MPEG";
        case Container::adts: return "ADTS";
        case Container::dsf: return "DSF";
        case Container::wav: return "WAV";
        case Container::aiff: return "AIFF";
        case Container::wavPack: return "WavPack";
        case Container::ape: return "APE";
        case Container::matroska: return "Matroska";
        case Container::other: return "";
    }
    return "";
}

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
    if (hasBytesAt(head, packet, "Speex   ")) return Container::oggSpeex;
    return Container::other;
}

std::uint32_t synchsafe32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 7) | (static_cast<unsigned char>(bytes[at + i]) & 0x7F);
    return value;
}

// Where the audio starts after the ID3v2 tags at the start of a file (a few
// taggers write more than one), or 0 without any.
std::uint64_t afterId3v2Prefix(int fd, std::uint64_t length) {
    std::uint64_t at = 0;
    for (int tags = 0; tags < 4 && at + 10 <= length; ++tags) {
        std::string header = readAt(fd, at, 10);
        if (header.size() < 10 || !header.starts_with("ID3")) break;
        std::uint64_t size = 10 + std::uint64_t(synchsafe32(header, 6));
        if (static_cast<unsigned char>(header[5]) & 0x10) size += 10;  // a footer
        at += size;
    }
    return at;
}

// ADTS AAC: twelve set sync bits and the layer 00 that MPEG audio never uses.
bool isAdtsStart(std::string_view bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           (static_cast<unsigned char>(bytes[1]) & 0xF6) == 0xF0;
}

// What follows ID3v2 tags at the start: MPEG audio most often, but FLAC,
// ADTS AAC and Monkey's Audio files are tagged so too.
Container afterId3v2(std::string_view next) {
    if (next.starts_with("fLaC")) return Container::flac;
    if (next.starts_with("MAC ")) return Container::ape;
    if (isAdtsStart(next)) return Container::adts;
    return Container::mpeg;
}

Container recognise(const std::string& head, std::string_view afterTags) {
    if (hasBytesAt(head, 0, "fLaC")) return Container::flac;
    if (hasBytesAt(head, 0, "OggS")) return oggCodec(head);
    if (hasBytesAt(head, 4, "ftyp")) return Container::mp4;
    if (hasBytesAt(head, 0, "ID3")) return afterId3v2(afterTags);
    if (hasBytesAt(head, 0, "DSD ")) return Container::dsf;
    if (hasBytesAt(head, 0, "RIFF") && hasBytesAt(head, 8, "WAVE")) return Container::wav;
    if (hasBytesAt(head, 0, "FORM") && (hasBytesAt(head, 8, "AIFF") || hasBytesAt(head, 8, "AIFC"))) return Container::aiff;
    if (hasBytesAt(head, 0, "wvpk")) return Container::wavPack;
    if (hasBytesAt(head, 0, "MAC ")) return Container::ape;
    if (hasBytesAt(head, 0, "\x1A\x45\xDF\xA3")) return Container::matroska;
    if (isAdtsStart(head)) return Container::adts;
    // MPEG audio with no ID3v2 tag starts with a frame: eleven set sync bits
    // and a layer other than the reserved 00 (which ADTS AAC uses).
    if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
        (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0 && (static_cast<unsigned char>(head[1]) & 0x06) != 0)
        return Container::mpegFrames;
    return Container::other;
}

std::string text(const TagLib::String& value) { return value.to8Bit(true); }

constexpr const char* artistSeparator = ", ";
constexpr const char* titleSeparator = " / ";

// The values of a field, empty ones left out, joined by `separator`; empty
// when the map has none.
std::string joined(const TagLib::PropertyMap& properties, const char* key, const char* separator) {
    auto found = properties.find(key);
    if (found == properties.end()) return {};
    std::string result;
    for (const auto& value : found->second) {
        std::string part = text(value);
        if (part.find_first_not_of(" \t\r\n") == std::string::npos) continue;
        if (!result.empty()) result += separator;
        result += part;
    }
    return result;
}

// Title, artist and album with every value of each, where the tag library
// would join them with a blank ("Living Caves Crossroads"). `properties`
// must come from the tag's own class: Tag::properties is not virtual.
void takeText(TagInfo& info, const TagLib::Tag& tag, const TagLib::PropertyMap& properties) {
    auto field = [&](const char* key, const char* separator, const TagLib::String& single) {
        std::string values = joined(properties, key, separator);
        return values.empty() ? text(single) : values;
    };
    info.title = field("TITLE", titleSeparator, tag.title());
    info.artist = field("ARTIST", artistSeparator, tag.artist());
    info.album = field("ALBUM", titleSeparator, tag.album());
}

std::string trimmedText(std::string bytes) {
    const char* space = " \t\r\n\f\v";
    std::size_t first = bytes.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return bytes.substr(first, bytes.find_last_not_of(space) - first + 1);
}

std::string trimmed(const TagLib::String& value) { return trimmedText(text(value)); }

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
    song.genre = trimmedText(joined(properties, "GENRE", artistSeparator));
    song.albumArtist = trimmedText(joined(properties, "ALBUMARTIST", artistSeparator));
    if (song.albumArtist.empty()) song.albumArtist = trimmedText(joined(properties, "ALBUM ARTIST", artistSeparator));
}

// What an ID3v1 tag says of the fields the file's other tag left empty: it
// is the older tag, and taggers that write both often put in it what they
// left out of the other. False when it says nothing.
bool fillFromId3v1(TagInfo& info, const TagLib::ID3v1::Tag& tag) {
    bool said = false;
    auto fill = [&](std::string& field, const TagLib::String& value) {
        std::string given = text(value);
        if (given.find_first_not_of(" \t\r\n") == std::string::npos) return;
        said = true;
        if (field.find_first_not_of(" \t\r\n") == std::string::npos) field = std::move(given);
    };
    fill(info.title, tag.title());
    fill(info.artist, tag.artist());
    fill(info.album, tag.album());
    fill(info.song.genre, tag.genre());
    if (tag.year() > 0 && tag.year() < 10000) {
        said = true;
        if (info.song.year == 0) info.song.year = static_cast<int>(tag.year());
    }
    if (tag.track() > 0 && tag.track() < 1000) {
        said = true;
        if (info.song.track == 0) info.song.track = static_cast<int>(tag.track());
    }
    return said;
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
    takeText(info, *tag, tag->properties());
    takeProperties(info, tag->properties());
    takeId3v2Picture(info, *tag, maxPictureBytes);
    return true;
}

// Fills `info` from the ID3v2 tag at `offset`: from a repaired copy when
// the tag needs one (id3v2_repair.h), else from `tag`, the one the tag
// library read from the file (null to read it here). False when there is none.
bool takeId3v2At(TagInfo& info, int fd, BudgetedTagStream& stream, std::uint64_t offset, TagLib::ID3v2::Tag* tag,
                 std::size_t maxPictureBytes) {
    auto length = static_cast<std::uint64_t>(stream.length());
    if (auto repaired = repairedId3v2(fd, offset, length, tagReadBudget)) {
        TagLib::ByteVectorStream memory(TagLib::ByteVector(repaired->data(), static_cast<unsigned int>(repaired->size())));
        PlainFile file(&memory);
        TagLib::ID3v2::Tag fixed(&file, 0, TagLib::ID3v2::FrameFactory::instance());
        return takeId3v2(info, &fixed, maxPictureBytes);
    }
    if (tag) return takeId3v2(info, tag, maxPictureBytes);
    PlainFile file(&stream);
    TagLib::ID3v2::Tag read(&file, static_cast<long>(offset), TagLib::ID3v2::FrameFactory::instance());
    return takeId3v2(info, &read, maxPictureBytes);
}

Result<TagInfo> fromXiph(TagLib::Ogg::XiphComment* comment, const TagLib::AudioProperties* audio,
                         const char* codec, std::size_t maxPictureBytes) {
    TagInfo info;
    takeAudio(info, audio, codec);
    if (!comment) return untagged(std::move(info));
    takeText(info, *comment, comment->properties());
    takeProperties(info, comment->properties());
    takeFlacPicture(info, comment->pictureList(), maxPictureBytes);
    return info;
}

Result<TagInfo> readFlac(int fd, BudgetedTagStream& stream, std::size_t maxPictureBytes) {
    TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true);
    if (!file.isValid()) return noTags();
    TagInfo info;
    takeAudio(info, file.audioProperties(), "FLAC");
    auto* comment = file.hasXiphComment() ? file.xiphComment() : nullptr;
    auto pictures = file.pictureList();
    bool tagged = false;
    if (comment) {
        takeText(info, *comment, comment->properties());
        takeProperties(info, comment->properties());
        tagged = !info.title.empty() || !info.artist.empty() || !info.album.empty();
    }
    // Pictures normally live in their own metadata blocks; a few taggers put
    // them in the comment instead.
    if (pictures.isEmpty() && comment) pictures = comment->pictureList();
    takeFlacPicture(info, pictures, maxPictureBytes);
    // A FLAC file tagged like an MP3 (an ID3v2 tag before its marker) may
    // carry its texts there alone, beside a comment that names only its encoder.
    if (!tagged && file.hasID3v2Tag()) {
        TagInfo id3 = info;
        if (takeId3v2At(id3, fd, stream, 0, file.ID3v2Tag(), maxPictureBytes)) {
            if (id3.picture.empty()) id3.picture = std::move(info.picture);
            return id3;
        }
    }
    if (!tagged && info.picture.empty() && !comment) return untagged(std::move(info));
    return info;
}

template <class OggFile>
Result<TagInfo> readOgg(BudgetedTagStream& stream, const char* codec, std::size_t maxPictureBytes) {
    OggFile file(&stream, true);
    if (!file.isValid()) return noTags();
    auto read = fromXiph(file.tag(), file.audioProperties(), codec, maxPictureBytes);
    // FLAC in Ogg as ffmpeg writes it leaves the stream's length out of its
    // header; the last page's granule position is the number of samples.
    if (!read.ok()) return read;
    SongProperties& song = read.value().song;
    if (song.durationMs == 0 && song.sampleRate > 0) {
        const TagLib::Ogg::PageHeader* last = file.lastPageHeader();
        long long samples = last ? last->absoluteGranularPosition() : 0;
        // A damaged page may give any position: capped before it is multiplied.
        constexpr long long longest = 1 << 30;
        if (samples > 0)
            song.durationMs = samples / song.sampleRate >= longest / 1000
                                  ? static_cast<int>(longest)
                                  : static_cast<int>(std::min(samples * 1000 / song.sampleRate, longest));
    }
    return read;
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
    takeText(info, tag, tag.properties());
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

Result<TagInfo> readMpeg(int fd, BudgetedTagStream& stream, std::size_t maxPictureBytes) {
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true);
    if (!file.isValid()) return noTags();
    TagInfo info;
    takeAudio(info, file.audioProperties(), "MP3");
    bool tagged = file.hasID3v2Tag() && takeId3v2At(info, fd, stream, 0, file.ID3v2Tag(), maxPictureBytes);
    if (file.hasID3v1Tag() && file.ID3v1Tag() && fillFromId3v1(info, *file.ID3v1Tag())) tagged = true;
    return tagged ? Result<TagInfo>(std::move(info)) : untagged(std::move(info));
}

// ADTS AAC: no tag library reads it, so its audio comes from its frames
// (adts_audio.h) and its tags from an ID3v2 tag before them and an ID3v1
// tag at the end, either or both.
Result<TagInfo> readAdts(int fd, BudgetedTagStream& stream, std::size_t maxPictureBytes) {
    auto length = static_cast<std::uint64_t>(stream.length());
    const std::uint64_t start = afterId3v2Prefix(fd, length);
    AdtsAudio audio = readAdtsAudio(fd, start, length);
    if (audio.sampleRate == 0) return noTags();
    TagInfo info;
    SongProperties& song = info.song;
    song.codec = "AAC";
    song.durationMs = audio.durationMs;
    song.sampleRate = audio.sampleRate;
    song.channels = audio.channels;
    song.bitrate = audio.bitrate;
    bool tagged = start > 0 && takeId3v2At(info, fd, stream, 0, nullptr, maxPictureBytes);
    if (length >= 128 && hasBytesAt(readAt(fd, length - 128, 3), 0, "TAG")) {
        PlainFile file(&stream);
        TagLib::ID3v1::Tag tag(&file, static_cast<long>(length - 128));
        if (fillFromId3v1(info, tag)) tagged = true;
    }
    return tagged ? Result<TagInfo>(std::move(info)) : untagged(std::move(info));
}

// The first picture of an APE tag: its "Cover Art (Front)" item, else any
// other cover item; each holds a file name, a zero byte and the picture.
void takeApePicture(TagInfo& info, const TagLib::APE::Tag& tag, std::size_t maxPictureBytes) {
    const TagLib::APE::ItemListMap& items = tag.itemListMap();
    const TagLib::APE::Item* chosen = nullptr;
    for (const auto& [key, item] : items) {
        if (item.type() != TagLib::APE::Item::Binary || !key.startsWith("COVER ART")) continue;
        if (!chosen || key == "COVER ART (FRONT)") chosen = &item;
    }
    if (!chosen) return;
    TagLib::ByteVector data = chosen->binaryData();
    int zero = data.find('\0');
    if (zero < 0) return;
    TagLib::ByteVector bytes = data.mid(static_cast<unsigned int>(zero) + 1);
    takePicture(info, &bytes, maxPictureBytes);
}

// Monkey's Audio and WavPack: an APE tag, and an ID3v1 tag for what it lacks.
template <class ApeFile>
Result<TagInfo> readApeTagged(BudgetedTagStream& stream, const char* codec, std::size_t maxPictureBytes) {
    ApeFile file(&stream, true);
    if (!file.isValid()) return noTags();
    TagInfo info;
    takeAudio(info, file.audioProperties(), codec);
    bool tagged = false;
    if (file.hasAPETag() && file.APETag() && !file.APETag()->isEmpty()) {
        takeText(info, *file.APETag(), file.APETag()->properties());
        takeProperties(info, file.APETag()->properties());
        takeApePicture(info, *file.APETag(), maxPictureBytes);
        tagged = true;
    }
    if (file.hasID3v1Tag() && file.ID3v1Tag() && fillFromId3v1(info, *file.ID3v1Tag())) tagged = true;
    return tagged ? Result<TagInfo>(std::move(info)) : untagged(std::move(info));
}

const char* aiffCodec(const TagLib::RIFF::AIFF::Properties* audio) {
    if (!audio || !audio->isAiffC()) return "PCM";
    // AIFF-C names its samples: these are plain ones, in either byte order or as floats.
    for (const char* plain : {"NONE", "sowt", "twos", "raw ", "in24", "in32", "fl32", "fl64"})
        if (audio->compressionType() == TagLib::ByteVector(plain)) return "PCM";
    return "AIFF-C";
}

Result<TagInfo> readAiff(BudgetedTagStream& stream, std::size_t maxPictureBytes) {
    TagLib::RIFF::AIFF::File file(&stream, true);
    if (!file.isValid()) return noTags();
    TagInfo info;
    takeAudio(info, file.audioProperties(), aiffCodec(file.audioProperties()));
    if (file.hasID3v2Tag() && takeId3v2(info, file.tag(), maxPictureBytes)) return info;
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
std::uint32_t littleEndian32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

// The "fmt " chunk that follows: channels, sampling frequency and the
// number of samples per channel.
void takeDsfAudio(TagInfo& info, int fd) {
    std::string format = readAt(fd, 28, 52);
    if (format.size() < 52 || !format.starts_with("fmt ")) return;
    const std::uint32_t channels = littleEndian32(format, 24);
    const std::uint32_t rate = littleEndian32(format, 28);
    const std::uint64_t samples = littleEndian64(format, 36);
    if (channels == 0 || channels > 6 || rate == 0) return;
    SongProperties& song = info.song;
    song.codec = "DSD";
    song.channels = static_cast<int>(channels);
    song.sampleRate = static_cast<int>(rate);
    song.durationMs = static_cast<int>(std::min<std::uint64_t>(samples * 1000 / rate, 1u << 30));
    song.bitrate = static_cast<int>(std::uint64_t(rate) * channels / 1000);
}

Result<TagInfo> readDsf(int fd, BudgetedTagStream& stream, std::size_t maxPictureBytes) {
    std::string header = readAt(fd, 0, 28);
    if (header.size() < 28) return noTags();
    TagInfo info;
    takeDsfAudio(info, fd);
    std::uint64_t metadataOffset = littleEndian64(header, 20);
    auto length = static_cast<std::uint64_t>(stream.length());
    if (metadataOffset < 28 || metadataOffset >= length || length - metadataOffset < 10 ||
        !hasBytesAt(readAt(fd, metadataOffset, 3), 0, "ID3") ||
        !takeId3v2At(info, fd, stream, metadataOffset, nullptr, maxPictureBytes))
        return untagged(std::move(info));
    return info;
}

Result<TagInfo> readId3v1(int fd, BudgetedTagStream& stream) {
    long length = stream.length();
    if (length < 128) return noTags();
    if (!hasBytesAt(readAt(fd, static_cast<std::uint64_t>(length - 128), 3), 0, "TAG")) return noTags();
    PlainFile file(&stream);
    TagLib::ID3v1::Tag tag(&file, length - 128);
    TagInfo info;
    takeText(info, tag, tag.properties());
    takeProperties(info, tag.properties());
    return info;
}

// Where an AIFF file's "ID3 " chunk begins (its tag), or 0 without one.
std::uint64_t aiffId3Offset(int fd, std::uint64_t length) {
    std::uint64_t at = 12;
    for (int chunks = 0; chunks < 1024 && at + 8 <= length; ++chunks) {
        std::string header = readAt(fd, at, 8);
        if (header.size() < 8) break;
        std::uint64_t size = (std::uint64_t(static_cast<unsigned char>(header[4])) << 24) |
                             (std::uint64_t(static_cast<unsigned char>(header[5])) << 16) |
                             (std::uint64_t(static_cast<unsigned char>(header[6])) << 8) |
                             std::uint64_t(static_cast<unsigned char>(header[7]));
        if (header.starts_with("ID3 ") || header.starts_with("id3 ")) return at + 8;
        at += 8 + size + (size & 1);
    }
    return 0;
}

// The nesting the tag library would follow by recursion, checked first.
Result<void> checkNesting(int fd, Container container, std::uint64_t length) {
    switch (container) {
        case Container::mp4: return checkMp4Nesting(fd, length);
        case Container::mpeg:
        case Container::adts:
        case Container::flac: return checkId3v2Nesting(fd, 0, length);
        case Container::mpegFrames: return success();
        case Container::wav: return checkWavNesting(fd, length);
        case Container::aiff: {
            std::uint64_t tag = aiffId3Offset(fd, length);
            return tag == 0 ? success() : checkId3v2Nesting(fd, tag, length);
        }
        case Container::dsf: {
            std::string header = readAt(fd, 0, 28);
            if (header.size() < 28) return success();
            return checkId3v2Nesting(fd, littleEndian64(header, 20), length);
        }
        default: return success();
    }
}

Result<TagInfo> readContainer(int fd, Container container, BudgetedTagStream& stream, std::size_t maxPictureBytes) {
    switch (container) {
        case Container::flac: return readFlac(fd, stream, maxPictureBytes);
        case Container::oggVorbis: return readOgg<TagLib::Ogg::Vorbis::File>(stream, "Vorbis", maxPictureBytes);
        case Container::oggOpus: return readOgg<TagLib::Ogg::Opus::File>(stream, "Opus", maxPictureBytes);
        case Container::oggFlac: return readOgg<TagLib::Ogg::FLAC::File>(stream, "FLAC", maxPictureBytes);
        case Container::oggSpeex: return readOgg<TagLib::Ogg::Speex::File>(stream, "Speex", maxPictureBytes);
        case Container::mp4: return readMp4(stream, maxPictureBytes);
        case Container::mpeg:
        case Container::mpegFrames: return readMpeg(fd, stream, maxPictureBytes);
        case Container::adts: return readAdts(fd, stream, maxPictureBytes);
        case Container::dsf: return readDsf(fd, stream, maxPictureBytes);
        case Container::wav: return readWav(stream, maxPictureBytes);
        case Container::aiff: return readAiff(stream, maxPictureBytes);
        case Container::wavPack: return readApeTagged<TagLib::WavPack::File>(stream, "WavPack", maxPictureBytes);
        case Container::ape: return readApeTagged<TagLib::APE::File>(stream, "APE", maxPictureBytes);
        // Not the tag library's: Matroska is read through GStreamer (gst_tag_reader.h).
        case Container::matroska: return noTags();
        case Container::other: return readId3v1(fd, stream);
    }
    return noTags();
}

Result<TagInfo> readRecognised(int fd, std::size_t maxPictureBytes, std::uint64_t readBudget) {
    // Enough for an Ogg page header with a full segment table and the codec's magic.
    std::string head = readAt(fd, 0, 27 + 255 + 8);
    BudgetedTagStream stream(fd, readBudget);
    auto length = static_cast<std::uint64_t>(stream.length());
    std::string afterTags = hasBytesAt(head, 0, "ID3") ? readAt(fd, afterId3v2Prefix(fd, length), 8) : std::string();
    Container container = recognise(head, afterTags);
    if (auto nesting = checkNesting(fd, container, length); !nesting.ok()) return nesting.error();
    auto read = readContainer(fd, container, stream, maxPictureBytes);
    if (read.ok()) read.value().container = containerName(container);
    return read;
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
