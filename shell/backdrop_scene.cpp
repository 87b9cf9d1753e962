/*
 * Computes the backdrop's shapes from palette, accent, size and time, and decodes the page's
 * request for them. The drawing side keeps no state: a frame depends on its arguments alone, so
 * frames can be asked for in any order. Soft palettes fill only the glows, the others only curves
 * or ellipses with one line colour. Positions are fractions of the surface, so shapes scale with
 * it, apart from the small fixed sway of the ellipses.
 */
#include "shell/backdrop_scene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "host/base/json_input.h"

namespace orvina::shell {
namespace {

// The page's figures: one cycle of the motion takes 80 seconds; glows are
// their colour at alpha 0x38 fading to nothing, lines the accent at 0x28.
constexpr double cycleSeconds = 80;
constexpr double glowAlpha = 0x38 / 255.0;
constexpr double lineAlpha = 0x28 / 255.0;
constexpr int lineCount = 10;

// Gives -1 for anything that is not a hex digit, which the caller must test before using the
// value.
int hexDigit(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

Colour withAlpha(Colour colour, double alpha) {
    colour.alpha = alpha;
    return colour;
}

}  // namespace

Result<Colour> parseHexColour(std::string_view text) {
    // The length is checked first, as the loop below reads up to index 6.
    if (text.size() != 7 || text[0] != '#') return makeError("colour is not #rrggbb");
    double channels[3];
    for (int index = 0; index < 3; index += 1) {
        int high = hexDigit(text[1 + 2 * index]);
        int low = hexDigit(text[2 + 2 * index]);
        if (high < 0 || low < 0) return makeError("colour is not #rrggbb");
        // Two digits make one channel: "#ff8000" gives 1, 128 / 255 (about 0.502) and 0.
        channels[index] = (high * 16 + low) / 255.0;
    }
    return Colour{channels[0], channels[1], channels[2], 1};
}

std::optional<BackdropPalette> backdropPaletteNamed(std::string_view name) {
    if (name == "aurora") return BackdropPalette::aurora;
    if (name == "afterglow") return BackdropPalette::afterglow;
    if (name == "wavelength") return BackdropPalette::wavelength;
    if (name == "orbit") return BackdropPalette::orbit;
    return std::nullopt;
}

// The same split decides in backdropFrame between glows and lines, so a new palette that is not
// listed here is drawn as lines.
bool isSoftPalette(BackdropPalette palette) {
    return palette == BackdropPalette::aurora || palette == BackdropPalette::afterglow;
}

BackdropFrame backdropFrame(BackdropPalette palette, const Colour& accent, double width, double height,
                            double seconds) {
    const double pi = std::numbers::pi;
    // Maps the cycle to one full turn: 20 seconds give pi / 2, and 80 seconds wrap to 0. Sine and
    // cosine meet there, so the motion repeats without a jump.
    double phase = std::fmod(seconds, cycleSeconds) * pi / (cycleSeconds / 2);
    BackdropFrame frame;
    if (isSoftPalette(palette)) {
        // Aurora's second glow is cyan, Afterglow's a warm red.
        Colour second = palette == BackdropPalette::aurora ? Colour{0, 1, 1, 1} : Colour{1, 0x2d / 255.0, 0x55 / 255.0, 1};
        const Colour colours[2] = {accent, second};
        double radius = 0.67 * std::max(width, height);
        for (int index = 0; index < 2; index += 1) {
            // The offsets 2.2 and 2 keep the two glows apart. At phase 0 the first is at 0.5 of
            // the width and 0.56 of the height, the second at about 0.81 and 0.22. Centres stay
            // between 0.12 and 0.88 across, and 0.08 and 0.56 down.
            double x = width * (0.5 + 0.38 * std::sin(phase + 2.2 * index));
            double y = height * (0.32 + 0.24 * std::cos(phase + 2 * index));
            frame.glows.push_back(Glow{x, y, radius, withAlpha(colours[index], glowAlpha)});
        }
        return frame;
    }
    frame.lineColour = withAlpha(accent, lineAlpha);
    for (int line = 0; line < lineCount; line += 1) {
        // Runs from 0 to 0.9, never reaching 1.
        double share = line / double(lineCount);
        if (palette == BackdropPalette::orbit) {
            // Radius and left edge change together, so the ellipses share one centre at 0.25 of
            // the width and 0.4 of the height. Horizontal radii shrink from 0.75 to 0.3 of the
            // width. The sway moves the whole set up and down by at most 8 units.
            double radiusX = width * (1.5 - share) / 2;
            double radiusY = height * (1.1 - share / 2) / 2;
            double left = width * (-0.5 + share / 2);
            double top = height * (-0.15 + share / 4) + 8 * std::sin(phase);
            frame.ellipses.push_back(Ellipse{left + radiusX, top + radiusY, radiusX, radiusY});
        } else {
            // Both ends of a curve stand still, the right one 0.12 of the height lower; only the
            // two controls move, which bends the line in waves.
            double y = height * (0.2 + 0.35 * share);
            frame.curves.push_back(Curve{{0, y, 0.33 * width, y - height * (0.3 + 0.1 * std::sin(phase)), 0.7 * width,
                                          y + height * (0.26 + 0.08 * std::cos(phase)), width, y + 0.12 * height}});
        }
    }
    return frame;
}

Result<BackdropRequest> parseBackdropRequest(std::string_view json) {
    auto parsed = parseJsonInput(json, JsonInputLimits{4096, 4});
    if (!parsed.ok()) return wrapError("backdrop request", parsed.error());
    const nlohmann::json& message = parsed.value();
    // A message that is no object, a missing key and a value of another type all read as empty
    // text, which the state, palette and colour checks below refuse.
    auto text = [&message](const char* key) -> std::string {
        if (!message.is_object()) return {};
        auto found = message.find(key);
        return found != message.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    BackdropRequest request;
    std::string state = text("state");
    // Returns before the other keys are read, so "off" needs no palette or colours.
    if (state == "off") return request;
    if (state == "animated") request.state = BackdropRequest::State::animated;
    else if (state == "still") request.state = BackdropRequest::State::still;
    else if (state == "paused") request.state = BackdropRequest::State::paused;
    else return makeError("backdrop request: unknown state");
    auto palette = backdropPaletteNamed(text("palette"));
    if (!palette) return makeError("backdrop request: unknown palette");
    request.palette = *palette;
    auto accent = parseHexColour(text("accent"));
    if (!accent.ok()) return wrapError("backdrop request: accent", accent.error());
    auto background = parseHexColour(text("background"));
    if (!background.ok()) return wrapError("backdrop request: background", background.error());
    request.accent = accent.value();
    request.background = background.value();
    return request;
}

}  // namespace orvina::shell
