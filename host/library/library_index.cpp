#include "host/library/library_index.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/base/json_reader.h"
#include "common/base/text.h"

namespace orvina {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned code) {
    out += "\\u";
    out += hexDigits[(code >> 12) & 0xf];
    out += hexDigits[(code >> 8) & 0xf];
    out += hexDigits[(code >> 4) & 0xf];
    out += hexDigits[code & 0xf];
}

const char* typeName(JsonReader::Token token) {
    switch (token) {
        case JsonReader::Token::null: return "null";
        case JsonReader::Token::beginObject: return "object";
        case JsonReader::Token::beginArray: return "array";
        case JsonReader::Token::string: return "string";
        case JsonReader::Token::boolean: return "bool";
        default: return "number";
    }
}

char lowerAsciiChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The field an index key names (0 to 5, in record order), matched without
// regard to letter case; -1 for keys of no field.
int fieldOfKey(std::string_view key) {
    static constexpr std::string_view names[] = {"id", "title", "artist", "album", "ext", "art"};
    for (int field = 0; field < 6; ++field) {
        std::string_view name = names[field];
        if (key.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < key.size() && same; ++i) same = lowerAsciiChar(key[i]) == name[i];
        if (same) return field;
    }
    return -1;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    std::size_t position = 0;
    while (position < text.size()) {
        unsigned char byte = static_cast<unsigned char>(text[position]);
        if (byte < 0x80) {
            switch (byte) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                // Escaped so that the index can sit inside HTML without changing its meaning.
                case '<':
                case '>':
                case '&': appendUnicodeEscape(out, byte); break;
                default:
                    if (byte < 0x20)
                        appendUnicodeEscape(out, byte);
                    else
                        out += static_cast<char>(byte);
            }
            ++position;
            continue;
        }
        std::size_t length = utf8SequenceLength(text, position);
        if (length == 0) {
            // Each stray byte becomes one replacement character, so the file stays valid UTF-8.
            out += "\\ufffd";
            ++position;
            continue;
        }
        // U+2028 and U+2029 end lines in JavaScript source; written as escapes they cannot.
        if (length == 3 && byte == 0xe2 && static_cast<unsigned char>(text[position + 1]) == 0x80) {
            unsigned char last = static_cast<unsigned char>(text[position + 2]);
            if (last == 0xa8 || last == 0xa9) {
                appendUnicodeEscape(out, 0x2000u | (last == 0xa8 ? 0x28u : 0x29u));
                position += 3;
                continue;
            }
        }
        out.append(text.substr(position, length));
        position += length;
    }
    out += '"';
}

void appendJsonId(std::string& out, const TrackView& track) {
    if (!track.digest) {
        appendJsonString(out, track.idText);
        return;
    }
    out += '"';
    track.appendId(out);
    out += '"';
}

// The JSON library finds this function by its name and argument types when a Track is converted.
// Its plain json type sorts keys, so their order here can differ from the index.
void to_json(nlohmann::json& out, const Track& track) {
    out = nlohmann::json::object();
    for (const auto& [key, field] : trackFields(track)) out[std::string(key)] = *field;
}

namespace {

// One record, from its opening "  {" to its closing "  }".
void appendRecord(std::string& out, const TrackView& track) {
    out += "  {\n    \"id\": ";
    appendJsonId(out, track);
    out += ",\n    \"title\": ";
    appendJsonString(out, track.title);
    out += ",\n    \"artist\": ";
    appendJsonString(out, track.artist);
    out += ",\n    \"album\": ";
    appendJsonString(out, track.album);
    out += ",\n    \"ext\": ";
    appendJsonString(out, track.ext);
    out += ",\n    \"art\": ";
    appendJsonString(out, track.art);
    out += "\n  }";
}

}  // namespace

void appendLibraryIndexRecord(std::string& out, const TrackView& track, std::size_t index) {
    out += index == 0 ? "\n" : ",\n";
    appendRecord(out, track);
}

void appendLibraryIndexRecords(std::string& out, const std::vector<Track>& tracks, std::size_t from) {
    for (std::size_t index = from; index < tracks.size(); ++index)
        appendLibraryIndexRecord(out, viewOf(tracks[index]), index);
}

void appendLibraryIndexRecords(std::string& out, const TrackStore& tracks, std::size_t from, std::size_t to) {
    to = std::min(to, tracks.size());
    for (std::size_t index = from; index < to; ++index) appendLibraryIndexRecord(out, tracks.view(index), index);
}

// `count` is that of the whole list, not of the records just appended. fold() also uses the
// length, 2 or 1, to check the size of the file on disk.
std::string_view libraryIndexClosing(std::size_t count) { return count > 0 ? "\n]" : "]"; }

std::string encodeLibraryIndex(const std::vector<Track>& tracks) {
    std::string out = "[";
    appendLibraryIndexRecords(out, tracks, 0);
    out += libraryIndexClosing(tracks.size());
    return out;
}

std::string encodeLibraryIndex(const TrackStore& tracks) {
    std::string out = "[";
    appendLibraryIndexRecords(out, tracks, 0);
    out += libraryIndexClosing(tracks.size());
    return out;
}

namespace {

// Reads the index and hands each record's six texts to `put`, which gives
// false when it cannot take more. An error in the JSON text wins over one in
// what it says, as when the whole file was parsed before it was read.
template <class Put>
Result<void> decodeRecords(std::string_view bytes, Put&& put) {
    JsonReader reader(bytes, {libraryIndexByteLimit, 64});
    auto refuse = [&](std::string message) -> Result<void> {
        if (reader.finish() == JsonReader::Token::failed) return makeError(reader.error());
        return makeError(std::move(message));
    };
    JsonReader::Token token = reader.next();
    if (token == JsonReader::Token::failed) return makeError(reader.error());
    if (token == JsonReader::Token::null) {
        if (reader.next() == JsonReader::Token::failed) return makeError(reader.error());
        return success();
    }
    if (token != JsonReader::Token::beginArray)
        return refuse(std::string("cannot read ") + typeName(token) + " as a list of tracks");

    std::string fields[6];
    std::size_t count = 0;
    for (;;) {
        token = reader.next();
        if (token == JsonReader::Token::endArray) break;
        if (token == JsonReader::Token::failed) return makeError(reader.error());
        ++count;
        if (token != JsonReader::Token::beginObject)
            return refuse("cannot read " + std::string(typeName(token)) + " as track " + std::to_string(count));
        for (auto& field : fields) field.clear();
        for (;;) {
            token = reader.next();
            if (token == JsonReader::Token::endObject) break;
            if (token == JsonReader::Token::failed) return makeError(reader.error());
            // Keys are taken in the order written, so a later key wins over
            // an earlier one that differs only in case.
            const int field = fieldOfKey(reader.text());
            const std::string key(field >= 0 ? reader.text() : std::string_view());
            JsonReader::Token value = reader.next();
            if (value == JsonReader::Token::failed) return makeError(reader.error());
            if (field < 0 || value == JsonReader::Token::null) {
                // Unknown keys are passed over whatever they hold; null
                // leaves the field as it is: empty unless an earlier key set it.
                if (reader.skipValue(value) == JsonReader::Token::failed) return makeError(reader.error());
                continue;
            }
            if (value != JsonReader::Token::string)
                return refuse("cannot read " + std::string(typeName(value)) + " as text in field \"" + key +
                              "\" of track " + std::to_string(count));
            fields[field].assign(reader.text());
        }
        if (!put(fields)) return refuse("the library is too large to read");
    }
    if (reader.next() == JsonReader::Token::failed) return makeError(reader.error());
    return success();
}

}  // namespace

Result<void> decodeLibraryIndex(std::string_view bytes, TrackStore& into) {
    // Records take about a fifth of their size in the file; reserving that
    // much saves copying a large library as it grows.
    into.reserve(into.size() + bytes.size() / 240, bytes.size() / 8);
    auto decoded = decodeRecords(bytes, [&](const std::string (&fields)[6]) {
        return into.append(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
    });
    into.shrinkToFit();
    return decoded;
}

Result<std::vector<Track>> decodeLibraryIndex(std::string_view bytes) {
    std::vector<Track> tracks;
    auto decoded = decodeRecords(bytes, [&](const std::string (&fields)[6]) {
        tracks.push_back(Track{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]});
        return true;
    });
    if (!decoded.ok()) return decoded.error();
    return tracks;
}

}  // namespace orvina
