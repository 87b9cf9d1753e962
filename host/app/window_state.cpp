/*
 * Loads and stores the window's size and maximised flag as a small JSON object. Reading treats the
 * file as unreliable: a wrong type or a missing side becomes 0, and a geometry without two
 * positive sides is an error, so a caller never receives a half-filled one. Writing creates the
 * folder and then replaces the file as a whole.
 */
#include "host/app/window_state.h"

#include <algorithm>
#include <cstdint>

#include "common/base/atomic_file.h"
#include "common/base/file_util.h"
#include "common/base/json_input.h"
#include "host/app/app_paths.h"

namespace orvina {
namespace {

// Larger than any screen, small enough that a damaged file cannot ask the
// toolkit for an absurd window.
constexpr int maxSide = 16384;
constexpr std::size_t maxFileBytes = 4096;

}  // namespace

std::string windowStateFile() { return stateFolder() + "/window.json"; }

Result<shell::WindowGeometry> readWindowState(const std::string& path) {
    auto bytes = readFileIfExists(path, maxFileBytes);
    if (!bytes.ok()) return bytes.error();
    // A file that doesn't exist is a successful read without a value, so it needs its own error
    // here.
    if (!bytes.value()) return makeError("read window state: none saved");
    auto parsed = parseJsonInput(*bytes.value());
    if (!parsed.ok()) return wrapError("read window state", parsed.error());
    const nlohmann::json& value = parsed.value();
    if (!value.is_object()) return makeError("read window state: not an object");
    auto side = [&](const char* key) -> int {
        auto found = value.find(key);
        if (found == value.end() || !found->is_number_integer()) return 0;
        // Clamped as 64 bits before narrowing, so a large number can't wrap into a plausible int:
        // 40000 becomes 16384, and -5 becomes 0, which the size check below refuses.
        return static_cast<int>(std::clamp<std::int64_t>(found->get<std::int64_t>(), 0, maxSide));
    };
    shell::WindowGeometry geometry;
    geometry.width = side("width");
    geometry.height = side("height");
    auto maximized = value.find("maximized");
    geometry.maximized = maximized != value.end() && maximized->is_boolean() && maximized->get<bool>();
    if (geometry.width <= 0 || geometry.height <= 0) return makeError("read window state: no size");
    return geometry;
}

Result<void> saveWindowState(const std::string& path, const shell::WindowGeometry& geometry) {
    // On a first run the state folder may not exist yet, and the file can't be written without it.
    if (auto made = makeFolders(parentFolder(path)); !made.ok()) return made.error();
    nlohmann::json value = {
        {"width", geometry.width}, {"height", geometry.height}, {"maximized", geometry.maximized}};
    return replaceFileAtomically(path, value.dump(2) + "\n", ".window-");
}

}  // namespace orvina
