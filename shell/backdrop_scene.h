// The live palettes' moving backdrop as shapes, without a toolkit: the host
// draws it natively under a transparent web view, so that the web engine does
// not repaint the whole window fifteen times a second. The motion matches the
// page's own drawing (theme-backdrop.js), which remains the fallback wherever
// no host draws it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/result.h"

namespace orvina::shell {

struct Colour {
    double red = 0, green = 0, blue = 0, alpha = 1;  // 0 to 1, not premultiplied
};

// "#rrggbb" (any case); anything else is an error.
Result<Colour> parseHexColour(std::string_view text);

enum class BackdropPalette { aurora, afterglow, wavelength, orbit };

std::optional<BackdropPalette> backdropPaletteNamed(std::string_view name);

// Soft palettes draw two radial glows; their look does not need every pixel,
// so the host draws them small and scales them up.
bool isSoftPalette(BackdropPalette palette);

// A radial glow: `colour` at the centre fading linearly to transparent at `radius`.
struct Glow {
    double x = 0, y = 0, radius = 0;
    Colour colour;
};

// A one-pixel line: a cubic curve from `points[0]` through the controls
// `points[1]`, `points[2]` to `points[3]`.
struct Curve {
    std::array<double, 8> points{};
};

// A one-pixel axis-aligned ellipse.
struct Ellipse {
    double centreX = 0, centreY = 0, radiusX = 0, radiusY = 0;
};

struct BackdropFrame {
    std::vector<Glow> glows;
    std::vector<Curve> curves;
    std::vector<Ellipse> ellipses;
    Colour lineColour;  // the strokes of curves and ellipses
};

// The shapes of one frame at animation time `seconds` for a surface of
// `width` by `height`. Deterministic: the same arguments give the same frame.
BackdropFrame backdropFrame(BackdropPalette palette, const Colour& accent, double width, double height,
                            double seconds);

// What the page asks the host to draw, one message per change.
struct BackdropRequest {
    enum class State { off, animated, still, paused };
    State state = State::off;
    BackdropPalette palette = BackdropPalette::aurora;
    Colour accent;
    Colour background;
};

// Reads the page's message: {"state": "off"|"animated"|"still"|"paused",
// "palette", "accent": "#rrggbb", "background": "#rrggbb"}. Page input: any
// fault is an error value.
Result<BackdropRequest> parseBackdropRequest(std::string_view json);

}  // namespace orvina::shell
