#include "common/base/json_input.h"

#include <algorithm>
#include <new>
#include <type_traits>
#include <string>
#include <vector>

namespace orvina {

namespace {

// Builds the value from the parser's events, refusing to open a container
// deeper than the limit. The stack holds the open containers; pointers into
// a container stay valid because it grows only while none of its children
// is open.
template <class Json>
class BoundedBuilder {
public:
    using json = Json;
    BoundedBuilder(json& root, std::size_t maxDepth) : root_(root), maxDepth_(maxDepth) {}

    bool null() { return put(json(nullptr)); }
    bool boolean(bool value) { return put(json(value)); }
    bool number_integer(typename json::number_integer_t value) { return put(json(value)); }
    bool number_unsigned(typename json::number_unsigned_t value) { return put(json(value)); }
    bool number_float(typename json::number_float_t value, const typename json::string_t&) {
        return put(json(value));
    }
    bool string(typename json::string_t& value) { return put(json(std::move(value))); }
    bool binary(typename json::binary_t& value) { return put(json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(json::object()); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_array() { return close(); }

    bool key(typename json::string_t& name) {
        auto& members = open_.back()->template get_ref<typename json::object_t&>();
        if constexpr (std::is_same_v<json, nlohmann::ordered_json>) {
            // Appended without a look-up: the ordered map's own insertion
            // searches every earlier key, which is quadratic in the key count.
            // Repeated keys stay, in written order, for the decoder to choose.
            members.emplace_back(std::move(name), nullptr);
            member_ = &members.back().second;
        } else {
            // A repeated key keeps the last value.
            member_ = &members[std::move(name)];
        }
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
        // Position counts characters read, so it is one past the offending byte.
        error_ = "invalid JSON at byte " + std::to_string(position > 0 ? position - 1 : 0);
        return false;
    }

    const std::string& error() const { return error_; }

private:
    bool put(json&& value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return true;
        }
        json* parent = open_.back();
        if (parent->is_array()) {
            parent->push_back(std::move(value));
        } else {
            *member_ = std::move(value);
        }
        return true;
    }

    bool open(json&& container) {
        if (open_.size() >= maxDepth_) {
            error_ = "JSON nested deeper than " + std::to_string(maxDepth_) + " levels";
            return false;
        }
        json* placed;
        if (open_.empty()) {
            root_ = std::move(container);
            placed = &root_;
        } else if (open_.back()->is_array()) {
            open_.back()->push_back(std::move(container));
            placed = &open_.back()->back();
        } else {
            *member_ = std::move(container);
            placed = member_;
        }
        open_.push_back(placed);
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    json& root_;
    std::size_t maxDepth_;
    std::vector<json*> open_;
    json* member_ = nullptr;
    std::string error_;
};

template <class Json>
Result<Json> parseBounded(std::string_view bytes, const JsonInputLimits& limits, JsonTrailing trailing) {
    if (bytes.size() > limits.maxBytes)
        return makeError("JSON input larger than " + std::to_string(limits.maxBytes) + " bytes");
    if (bytes.empty()) return makeError("invalid JSON: empty input");
    Json value;
    BoundedBuilder<Json> builder(value, limits.maxDepth);
    bool parsed = false;
    try {
        parsed = Json::sax_parse(bytes.begin(), bytes.end(), &builder, Json::input_format_t::json,
                                 trailing == JsonTrailing::reject);
    } catch (const std::bad_alloc&) {
        return makeError("JSON input too large for memory");
    } catch (const std::exception&) {
        // The parser reports through the builder; anything thrown is a limit of
        // the library, worded without the input.
        return makeError("invalid JSON");
    }
    if (!parsed) return makeError(builder.error().empty() ? "invalid JSON" : builder.error());
    return value;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The UTF-16 unit of a "\uXXXX" escape starting at `at`, or -1.
long escapedUnit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    long unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        if (!isHex(text[i])) return -1;
        unit = unit * 16 + (text[i] <= '9' ? text[i] - '0' : (text[i] | 0x20) - 'a' + 10);
    }
    return unit;
}

bool isHighSurrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

Result<nlohmann::json> parseJsonInput(std::string_view bytes, const JsonInputLimits& limits, JsonTrailing trailing) {
    return parseBounded<nlohmann::json>(bytes, limits, trailing);
}

Result<nlohmann::ordered_json> parseOrderedJsonInput(std::string_view bytes, const JsonInputLimits& limits,
                                                     JsonTrailing trailing) {
    return parseBounded<nlohmann::ordered_json>(bytes, limits, trailing);
}

std::string replaceLoneSurrogateEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (!inString) {
            if (c == '"') inString = true;
            out += c;
            ++i;
            continue;
        }
        if (c == '"') {
            inString = false;
            out += c;
            ++i;
            continue;
        }
        if (c != '\\') {
            out += c;
            ++i;
            continue;
        }
        long unit = escapedUnit(text, i);
        if (unit < 0) {
            // Any other escape is two characters; copying both keeps an
            // escaped backslash from being read as the start of "\u".
            out.append(text.substr(i, std::min<std::size_t>(2, text.size() - i)));
            i += 2;
            continue;
        }
        if (isHighSurrogate(unit) && isLowSurrogate(escapedUnit(text, i + 6))) {
            out.append(text.substr(i, 12));
            i += 12;
            continue;
        }
        if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            out += "\\ufffd";
        } else {
            out.append(text.substr(i, 6));
        }
        i += 6;
    }
    return out;
}

}  // namespace orvina
