// The colours of the palette the listener last used. The page reports them
// whenever its look changes; they are kept in a small file under the user's
// state folder so that the next start paints the window and the page's first
// frame in them, instead of a fixed colour that flashes into the listener's
// palette once the page's scripts have run.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/base/result.h"

namespace orvina {

struct PageLook {
    bool light = false;
    // Custom properties of the root element ("--bg" and the like) with their "#rrggbb" colours.
    std::vector<std::pair<std::string, std::string>> colours;

    bool operator==(const PageLook&) const = default;
};

// $XDG_STATE_HOME/orvina/look.json, else ~/.local/state/orvina/look.json.
std::string pageLookFile();

// Reads the page's report: {"light": bool, "colours": {"--bg": "#rrggbb", ...}}.
// Only known property names with six-digit hex colours are accepted, since
// the result is written into the served document.
Result<PageLook> parsePageLook(std::string_view text);

// The root element's style attribute for a look ("color-scheme:dark;--bg:#141414;..."),
// empty for a look without colours.
std::string pageLookStyle(const PageLook& look);

// The background colour ("--bg") as red, green and blue, if the look has one.
std::optional<std::array<std::uint8_t, 3>> pageLookBackground(const PageLook& look);

// The look in force, read from its file at start and replaced by each report;
// the file is rewritten (through the atomic writer) only when the look changes.
class SavedPageLook {
public:
    explicit SavedPageLook(std::string path);
    PageLook current() const;
    Result<void> report(std::string_view text);

private:
    std::string path_;
    mutable std::mutex mu_;
    PageLook look_;
};

}  // namespace orvina
