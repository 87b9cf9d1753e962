/*
 * Turns a reported palette into a checked look, keeps the latest one in memory and on disk, and
 * derives from it the root style and the background colour. Saved files and new reports pass
 * through the same parser, so both obey the same rules. A mutex guards the current look, which
 * readers receive as a copy.
 */
#include "host/app/page_look.h"

#include <algorithm>

#include "common/base/atomic_file.h"
#include "common/base/file_util.h"
#include "common/base/json_input.h"
#include "host/app/app_paths.h"

namespace orvina {
namespace {

constexpr std::size_t maxLookBytes = 4096;

// The root element's colour properties that the page's palettes set; any other
// name in a report or a saved file is ignored.
constexpr std::string_view lookProperties[] = {"--bg", "--panel", "--ink", "--sub", "--accent", "--on-accent"};

// Exactly # and six hex digits: short forms and colour names fail. As parsed values pass this
// test, none can carry a semicolon or quote into the style text.
bool isHexColour(std::string_view value) {
    return value.size() == 7 && value[0] == '#' &&
           std::all_of(value.begin() + 1, value.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// Expects a character that isHexColour has accepted; anything else would give a meaningless
// number.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}


std::string encodePageLook(const PageLook& look) {
    nlohmann::json colours = nlohmann::json::object();
    for (const auto& [name, value] : look.colours) colours[name] = value;
    nlohmann::json value = {{"light", look.light}, {"colours", colours}};
    return value.dump(2) + "\n";
}

}  // namespace

std::string pageLookFile() { return stateFolder() + "/look.json"; }

Result<PageLook> parsePageLook(std::string_view text) {
    if (text.size() > maxLookBytes) return makeError("page look: too long");
    auto parsed = parseJsonInput(text);
    if (!parsed.ok()) return wrapError("page look", parsed.error());
    const nlohmann::json& value = parsed.value();
    if (!value.is_object()) return makeError("page look: not an object");
    PageLook look;
    auto light = value.find("light");
    // A missing or non-boolean value counts as dark instead of failing the parse.
    look.light = light != value.end() && light->is_boolean() && light->get<bool>();
    auto colours = value.find("colours");
    if (colours == value.end() || !colours->is_object()) return makeError("page look: no colours");
    // In a fixed order, so that equal looks compare equal and save the same bytes.
    for (std::string_view name : lookProperties) {
        auto found = colours->find(std::string(name));
        // A missing or malformed colour is dropped on its own; only the background is required, by
        // the check after the loop.
        if (found == colours->end() || !found->is_string()) continue;
        const auto& colour = found->get_ref<const std::string&>();
        if (isHexColour(colour)) look.colours.emplace_back(std::string(name), colour);
    }
    if (!pageLookBackground(look)) return makeError("page look: no background colour");
    return look;
}

std::string pageLookStyle(const PageLook& look) {
    // An empty look adds no style at all, not even a colour scheme.
    if (look.colours.empty()) return {};
    std::string style = look.light ? "color-scheme:light" : "color-scheme:dark";
    for (const auto& [name, value] : look.colours) {
        style += ';';
        style += name;
        style += ':';
        style += value;
    }
    return style;
}

// Reads two hex digits per channel: #1e90ff gives 1*16+14 = 30, 9*16+0 = 144 and 15*16+15 = 255.
// The value is checked again here because a PageLook need not come from the parser.
std::optional<std::array<std::uint8_t, 3>> pageLookBackground(const PageLook& look) {
    for (const auto& [name, value] : look.colours) {
        if (name != "--bg" || !isHexColour(value)) continue;
        std::array<std::uint8_t, 3> rgb{};
        for (std::size_t i = 0; i < 3; ++i)
            rgb[i] = static_cast<std::uint8_t>(hexDigit(value[1 + 2 * i]) * 16 + hexDigit(value[2 + 2 * i]));
        return rgb;
    }
    return std::nullopt;
}

SavedPageLook::SavedPageLook(std::string path) : path_(std::move(path)) {
    // No file, or one that cannot be read, leaves the default look.
    auto bytes = readFileIfExists(path_, maxLookBytes);
    if (!bytes.ok() || !bytes.value()) return;
    if (auto look = parsePageLook(*bytes.value()); look.ok()) look_ = std::move(look).value();
}

PageLook SavedPageLook::current() const {
    std::lock_guard lock(mu_);
    return look_;
}

Result<void> SavedPageLook::report(std::string_view text) {
    auto look = parsePageLook(text);
    if (!look.ok()) return look.error();
    // Held until the file is written, so that two reports cannot save in the opposite order to
    // their updates of look_. Parsing is done before, outside the lock.
    std::lock_guard lock(mu_);
    // A repeated report of the same look costs no disk write.
    if (look.value() == look_) return {};
    look_ = std::move(look).value();
    if (auto made = makeFolders(parentFolder(path_)); !made.ok()) return made.error();
    return replaceFileAtomically(path_, encodePageLook(look_), ".look-");
}

}  // namespace orvina
