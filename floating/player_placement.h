// The floating player window's geometry, free of any toolkit: its frame at
// each screen edge, the frames of its controls for a given width, and the
// easing curve of its width animation. All coordinates have their origin at the top left with
// y growing downwards, as in GTK. Header-only so that the platform files and
// the unit suites share it without a library.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

namespace orvina::floating {

inline constexpr double kCollapsedWidth = 112;
inline constexpr double kExpandedWidth = 360;
inline constexpr double kHeight = 60;
inline constexpr double kEdgeMargin = 10;
inline constexpr double kCornerRadius = 30;
// The width never exceeds the work area's width less this.
inline constexpr double kWidthAllowance = 20;

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
    bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

inline double playerWidth(const Rect& workArea, bool expanded) {
    double width = expanded ? kExpandedWidth : kCollapsedWidth;
    return std::min(width, workArea.width - kWidthAllowance);
}

// The window's frame on a work area, kept 10 pixels from the chosen edge and
// centred along it. Unknown edges are placed at the top. x and y are rounded
// to whole pixels, halves away from zero (std::round); the width is not.
inline Rect playerFrame(const Rect& workArea, std::string_view edge, bool expanded) {
    double width = playerWidth(workArea, expanded);
    double x, y;
    if (edge == "bottom") {
        x = workArea.x + workArea.width * 0.5 - width / 2;
        y = workArea.y + workArea.height - kHeight - kEdgeMargin;
    } else if (edge == "left") {
        x = workArea.x + kEdgeMargin;
        y = workArea.y + workArea.height * 0.5 - kHeight / 2;
    } else if (edge == "right") {
        x = workArea.x + workArea.width - width - kEdgeMargin;
        y = workArea.y + workArea.height * 0.5 - kHeight / 2;
    } else {
        x = workArea.x + workArea.width * 0.5 - width / 2;
        y = workArea.y + kEdgeMargin;
    }
    return Rect{std::round(x), std::round(y), width, kHeight};
}

// Where the buttons of a window's title bar may be: both ends of the bar,
// this wide (the side depends on the desktop's settings). The player keeps
// clear of them so that it never covers a window's close or maximise button,
// and of the title in the middle of the bar, this wide, which names the song.
inline constexpr double kTitleButtonsWidth = 160;
inline constexpr double kTitleMiddleWidth = 320;

// The parts of a title bar that hold its buttons. `frame` is the window with
// its decorations, `titleHeight` the height of the bar (0 for none).
inline std::vector<Rect> titleButtonAreas(const Rect& frame, double titleHeight) {
    if (titleHeight <= 0 || frame.width <= 0) return {};
    double width = std::min(kTitleButtonsWidth, frame.width);
    return {Rect{frame.x, frame.y, width, titleHeight},
            Rect{frame.x + frame.width - width, frame.y, width, titleHeight}};
}

// The middle of a title bar, where its title is.
inline std::vector<Rect> titleMiddleArea(const Rect& frame, double titleHeight) {
    if (titleHeight <= 0 || frame.width <= 0) return {};
    double middle = std::min(kTitleMiddleWidth, frame.width);
    return {Rect{frame.x + (frame.width - middle) / 2, frame.y, middle, titleHeight}};
}

inline bool overlaps(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// A frame of the player that must stay clear of some areas.
struct Clearance {
    Rect frame;
    const std::vector<Rect>* areas;
};

// The smallest distance to move the player along its edge (sideways at the
// top and the bottom, up or down at the sides) that leaves each clearance's
// frame clear of its areas with the expanded frame `expanded` in the work
// area, or none when no distance does.
inline std::optional<double> smallestClearingShift(const Rect& workArea, std::string_view edge, const Rect& expanded,
                                                   const std::vector<Clearance>& clearances) {
    bool sideways = edge != "left" && edge != "right";
    auto along = [&](const Rect& rect) { return sideways ? rect.x : rect.y; };
    auto length = [&](const Rect& rect) { return sideways ? rect.width : rect.height; };
    auto covers = [&](double shift) {
        for (const Clearance& clearance : clearances) {
            Rect moved = clearance.frame;
            (sideways ? moved.x : moved.y) += shift;
            for (const Rect& area : *clearance.areas)
                if (overlaps(moved, area)) return true;
        }
        return false;
    };
    if (!covers(0)) return 0.0;
    double lowest = along(workArea) + kEdgeMargin - along(expanded);
    double highest = along(workArea) + length(workArea) - kEdgeMargin - (along(expanded) + length(expanded));
    // The candidates: each frame just past either side of each of its areas.
    std::optional<double> best;
    for (const Clearance& clearance : clearances) {
        for (const Rect& area : *clearance.areas) {
            for (double shift : {along(area) - length(clearance.frame) - along(clearance.frame),
                                 along(area) + length(area) - along(clearance.frame)}) {
                if (shift < lowest || shift > highest || covers(shift)) continue;
                if (!best || std::fabs(shift) < std::fabs(*best)) best = shift;
            }
        }
    }
    return best;
}

// How far to move the player along its edge so that its expanded frame
// covers none of the `keepOut` rectangles and stays in the work area: the
// smallest such distance, or 0 when the frame is clear already or nothing
// clears it. The same shift applies to the collapsed frame, so expanding
// never jumps.
inline double clearingShift(const Rect& workArea, std::string_view edge, const std::vector<Rect>& keepOut) {
    Rect expanded = playerFrame(workArea, edge, true);
    return smallestClearingShift(workArea, edge, expanded, {{expanded, &keepOut}}).value_or(0);
}

// The clearing shift for `keepOut` that also keeps the player off
// `ratherClear`: expanded, where there is room for that; else collapsed, as
// it mostly is (a window about as wide as the screen leaves no room for the
// expanded player between its title and its buttons, and only a hovered
// player covers its title then); else the one for `keepOut` alone.
inline double clearingShiftPreferring(const Rect& workArea, std::string_view edge, const std::vector<Rect>& keepOut,
                                      const std::vector<Rect>& ratherClear) {
    Rect expanded = playerFrame(workArea, edge, true);
    Rect collapsed = playerFrame(workArea, edge, false);
    std::vector<Rect> all = keepOut;
    all.insert(all.end(), ratherClear.begin(), ratherClear.end());
    if (auto shift = smallestClearingShift(workArea, edge, expanded, {{expanded, &all}})) return *shift;
    if (auto shift = smallestClearingShift(workArea, edge, expanded, {{expanded, &keepOut}, {collapsed, &ratherClear}}))
        return *shift;
    return clearingShift(workArea, edge, keepOut);
}

// The frame at an edge moved by a clearing shift.
inline Rect shiftedFrame(Rect frame, std::string_view edge, double shift) {
    (edge != "left" && edge != "right" ? frame.x : frame.y) += std::round(shift);
    return frame;
}

// Expansion progress of a width: 0 collapsed, 1 expanded.
inline double expansionProgress(double width) {
    return std::clamp((width - kCollapsedWidth) / (kExpandedWidth - kCollapsedWidth), 0.0, 1.0);
}

// Frames of the controls inside a window `width` wide (60 high). The play
// button slides from x 60 to x 268 as the window widens; the labels and side
// buttons fade in with the same progress.
struct ControlFrames {
    Rect album, title, artist, previous, play, next;
    double sideOpacity = 0;  // labels and side buttons; cover and play stay opaque
};

inline ControlFrames controlFrames(double width) {
    double progress = expansionProgress(width);
    double labelWidth = std::max(width - 196, 0.0);
    ControlFrames frames;
    frames.album = {12, 12, 36, 36};
    frames.title = {60, 12, labelWidth, 17};
    frames.artist = {60, 31, labelWidth, 15};
    frames.previous = {width - 132, 10, 40, 40};
    frames.play = {60 + 208 * progress, 10, 40, 40};
    frames.next = {width - 52, 10, 40, 40};
    frames.sideOpacity = progress;
    return frames;
}

// A rectangle grown by `amount` on every side.
inline Rect grown(const Rect& rect, double amount) {
    return {rect.x - amount, rect.y - amount, rect.width + 2 * amount, rect.height + 2 * amount};
}

// CSS cubic-bezier(x1, y1, x2, y2) at time t in 0..1: solves x(s) = t for the
// curve parameter s (Newton steps, then bisection) and gives y(s).
inline double cubicBezier(double x1, double y1, double x2, double y2, double t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    auto coordinate = [](double a, double b, double s) {
        double inverse = 1 - s;
        return 3 * inverse * inverse * s * a + 3 * inverse * s * s * b + s * s * s;
    };
    auto slope = [](double a, double b, double s) {
        double inverse = 1 - s;
        return 3 * inverse * inverse * a + 6 * inverse * s * (b - a) + 3 * s * s * (1 - b);
    };
    double s = t;
    for (int i = 0; i < 8; ++i) {
        double error = coordinate(x1, x2, s) - t;
        if (std::fabs(error) < 1e-7) return coordinate(y1, y2, s);
        double d = slope(x1, x2, s);
        if (std::fabs(d) < 1e-6) break;
        s = std::clamp(s - error / d, 0.0, 1.0);
    }
    double low = 0, high = 1;
    s = t;
    for (int i = 0; i < 60; ++i) {
        double value = coordinate(x1, x2, s);
        if (std::fabs(value - t) < 1e-7) break;
        if (value < t) low = s; else high = s;
        s = (low + high) / 2;
    }
    return coordinate(y1, y2, s);
}

// The window's width animation: 0.18 s on cubic-bezier(0.23, 1, 0.32, 1).
inline constexpr double kAnimationSeconds = 0.18;
inline double playerEasing(double t) { return cubicBezier(0.23, 1.0, 0.32, 1.0, t); }

// How long after the pointer leaves the window collapses, and how near the
// pointer may stay for it to remain open.
inline constexpr int kCollapseDelayMilliseconds = 280;
inline constexpr double kHoverSlack = 3;

}  // namespace orvina::floating
