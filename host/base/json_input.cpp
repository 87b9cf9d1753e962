#include "host/base/json_input.h"

#include <new>
#include <string>
#include <vector>

namespace orvina {

namespace {

using json = nlohmann::json;

// Builds the value from the parser's events, refusing to open a container
// deeper than the limit. The stack holds the open containers; pointers into
// an array stay valid because an array grows only while none of its children
// is open.
class BoundedBuilder {
public:
    BoundedBuilder(json& root, std::size_t maxDepth) : root_(root), maxDepth_(maxDepth) {}

    bool null() { return put(json(nullptr)); }
    bool boolean(bool value) { return put(json(value)); }
    bool number_integer(json::number_integer_t value) { return put(json(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return put(json(value)); }
    bool number_float(json::number_float_t value, const json::string_t&) { return put(json(value)); }
    bool string(json::string_t& value) { return put(json(std::move(value))); }
    bool binary(json::binary_t& value) { return put(json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(json::object()); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_array() { return close(); }

    bool key(json::string_t& name) {
        // operator[] on an existing key returns it, so a repeated key keeps the last value.
        member_ = &(*open_.back())[name];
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

}  // namespace

Result<nlohmann::json> parseJsonInput(std::string_view bytes, const JsonInputLimits& limits, JsonTrailing trailing) {
    if (bytes.size() > limits.maxBytes)
        return makeError("JSON input larger than " + std::to_string(limits.maxBytes) + " bytes");
    if (bytes.empty()) return makeError("invalid JSON: empty input");
    json value;
    BoundedBuilder builder(value, limits.maxDepth);
    bool parsed = false;
    try {
        parsed = json::sax_parse(bytes.begin(), bytes.end(), &builder, json::input_format_t::json,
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

}  // namespace orvina
