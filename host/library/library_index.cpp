#include "host/library/library_index.h"

#include <array>
#include <cstdint>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/base/json_input.h"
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

const char* typeName(const nlohmann::ordered_json& value) {
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::null: return "null";
        case nlohmann::ordered_json::value_t::object: return "object";
        case nlohmann::ordered_json::value_t::array: return "array";
        case nlohmann::ordered_json::value_t::string: return "string";
        case nlohmann::ordered_json::value_t::boolean: return "bool";
        default: return "number";
    }
}

bool sameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The field for an index key, matched without regard to letter case; null for unknown keys.
std::string* fieldForKey(Track& track, std::string_view key) {
    const auto fields = trackFields(track);
    for (const auto& [name, field] : fields)
        if (sameKey(name, key)) return field;
    return nullptr;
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

void to_json(nlohmann::json& out, const Track& track) {
    out = nlohmann::json::object();
    for (const auto& [key, field] : trackFields(track)) out[std::string(key)] = *field;
}

namespace {

// One record, from its opening "  {" to its closing "  }".
void appendRecord(std::string& out, const Track& track) {
    const auto fields = trackFields(track);
    out += "  {\n";
    for (std::size_t field = 0; field < fields.size(); ++field) {
        out += "    \"";
        out += fields[field].first;
        out += "\": ";
        appendJsonString(out, *fields[field].second);
        out += field + 1 < fields.size() ? ",\n" : "\n";
    }
    out += "  }";
}

}  // namespace

void appendLibraryIndexRecords(std::string& out, const std::vector<Track>& tracks, std::size_t from) {
    for (std::size_t index = from; index < tracks.size(); ++index) {
        out += index == 0 ? "\n" : ",\n";
        appendRecord(out, tracks[index]);
    }
}

std::string_view libraryIndexClosing(std::size_t count) { return count > 0 ? "\n]" : "]"; }

std::string encodeLibraryIndex(const std::vector<Track>& tracks) {
    std::string out = "[";
    appendLibraryIndexRecords(out, tracks, 0);
    out += libraryIndexClosing(tracks.size());
    return out;
}

Result<std::vector<Track>> decodeLibraryIndex(std::string_view bytes) {
    auto parsed = parseOrderedJsonInput(bytes, {libraryIndexByteLimit, 64});
    if (!parsed.ok()) return parsed.error();
    const nlohmann::ordered_json& document = parsed.value();
    std::vector<Track> tracks;
    if (document.is_null()) return tracks;
    if (!document.is_array())
        return makeError(std::string("cannot read ") + typeName(document) + " as a list of tracks");
    tracks.reserve(document.size());
    for (std::size_t index = 0; index < document.size(); ++index) {
        const auto& element = document[index];
        if (!element.is_object())
            return makeError("cannot read " + std::string(typeName(element)) + " as track " +
                             std::to_string(index + 1));
        Track track;
        // Keys are taken in the order written, so a later key wins over an earlier one that differs only in case.
        for (const auto& [key, value] : element.items()) {
            std::string* field = fieldForKey(track, key);
            if (!field) continue;
            if (value.is_null()) {
                continue;  // null leaves the field as it is: empty unless an earlier key set it
            } else if (value.is_string()) {
                *field = value.get<std::string>();
            } else {
                return makeError("cannot read " + std::string(typeName(value)) + " as text in field \"" + key +
                                 "\" of track " + std::to_string(index + 1));
            }
        }
        tracks.push_back(std::move(track));
    }
    return tracks;
}

}  // namespace orvina
