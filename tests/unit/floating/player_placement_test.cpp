// The player window's pure geometry: frames at each edge, the width cap, the control
// layout for a width, and the easing curve of the width animation.
#include "floating/player_placement.h"

#include <vector>

#include <gtest/gtest.h>

namespace orvina::floating {

void PrintTo(const Rect& rect, std::ostream* out) {
    *out << "{" << rect.x << ", " << rect.y << ", " << rect.width << ", " << rect.height << "}";
}

namespace {

TEST(PlayerPlacement, FramesOnA1280By800ScreenAtEveryEdge) {
    const Rect screen{0, 0, 1280, 800};
    struct Case {
        const char* edge;
        bool expanded;
        Rect frame;
    };
    const Case cases[] = {
        {"top", false, {584, 10, 112, 60}},     {"top", true, {460, 10, 360, 60}},
        {"bottom", false, {584, 730, 112, 60}}, {"bottom", true, {460, 730, 360, 60}},
        {"left", false, {10, 370, 112, 60}},    {"left", true, {10, 370, 360, 60}},
        {"right", false, {1158, 370, 112, 60}}, {"right", true, {910, 370, 360, 60}},
        {"middle", false, {584, 10, 112, 60}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(playerFrame(screen, c.edge, c.expanded), c.frame) << c.edge << (c.expanded ? " expanded" : "");
    }
}

TEST(PlayerPlacement, WorkAreaOffsetsAndHalfPixelsRoundAwayFromZero) {
    // A second monitor to the right with a 27-pixel bar at its top, odd sizes.
    const Rect workArea{1280, 27, 1921, 1053};
    EXPECT_EQ(playerFrame(workArea, "top", false), (Rect{2185, 37, 112, 60}));      // 2184.5 rounds up
    EXPECT_EQ(playerFrame(workArea, "left", false), (Rect{1290, 524, 112, 60}));    // 523.5 rounds up
    EXPECT_EQ(playerFrame(workArea, "bottom", true), (Rect{2061, 1010, 360, 60}));  // 2060.5 rounds up
    // Negative coordinates (a monitor left of the primary) round away from zero too.
    EXPECT_EQ(playerFrame(Rect{-1281, 0, 1281, 800}, "top", false).x, -697);  // -696.5
}

TEST(PlayerPlacement, WidthIsCappedByNarrowWorkAreas) {
    EXPECT_EQ(playerFrame(Rect{0, 0, 300, 800}, "top", true), (Rect{10, 10, 280, 60}));
    EXPECT_EQ(playerFrame(Rect{0, 0, 300, 800}, "top", false).width, 112);
    EXPECT_EQ(playerFrame(Rect{0, 0, 120, 800}, "top", false), (Rect{10, 10, 100, 60}));
    EXPECT_EQ(playerFrame(Rect{0, 0, 120, 800}, "right", true), (Rect{10, 370, 100, 60}));
}

TEST(PlayerPlacement, KeepsClearOfTitleBarButtonsByTheLeastShiftAlongItsEdge) {
    const Rect screen{0, 0, 1280, 800};
    struct Case {
        const char* name;
        const char* edge;
        std::vector<Rect> keepOut;
        double shift;
    };
    // A 700-wide window at the top left with a 25-high title bar: its right
    // buttons lie under the expanded player (460 to 820), which moves right
    // past them (240) rather than left (280).
    const std::vector<Rect> narrowWindow = titleButtonAreas(Rect{0, 0, 700, 500}, 25);
    const Case cases[] = {
        {"nothing to avoid", "top", {}, 0},
        {"narrow window at the top left", "top", narrowWindow, 240},
        {"the same window lower down", "top", titleButtonAreas(Rect{0, 200, 700, 500}, 25), 0},
        {"a maximised window's buttons are at the far ends", "top", titleButtonAreas(Rect{0, 0, 1280, 800}, 30), 0},
        {"a window without a title bar", "top", titleButtonAreas(Rect{0, 0, 700, 500}, 0), 0},
        {"the bottom edge is clear of a top title bar", "bottom", narrowWindow, 0},
        // A window whose title bar crosses the right edge's player: it moves down past the bar.
        {"right edge", "right", titleButtonAreas(Rect{900, 360, 380, 300}, 30), 20},
        {"no room anywhere", "top", {Rect{0, 0, 1280, 40}}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(clearingShift(screen, c.edge, c.keepOut), c.shift) << c.name;

    // The collapsed and the expanded frame move together.
    EXPECT_EQ(shiftedFrame(playerFrame(screen, "top", false), "top", 240), (Rect{824, 10, 112, 60}));
    EXPECT_EQ(shiftedFrame(playerFrame(screen, "right", true), "right", 20), (Rect{910, 390, 360, 60}));
    for (bool expanded : {false, true}) {
        Rect moved = shiftedFrame(playerFrame(screen, "top", expanded), "top", 240);
        for (const Rect& area : narrowWindow) EXPECT_FALSE(overlaps(moved, area));
    }
}

TEST(PlayerPlacement, KeepsOffATitleBarsMiddleWhereThereIsRoom) {
    const Rect screen{0, 0, 1280, 800};
    auto shift = [&](const Rect& window, double titleHeight) {
        return clearingShiftPreferring(screen, "top", titleButtonAreas(window, titleHeight),
                                       titleMiddleArea(window, titleHeight));
    };
    // A 900-wide window at the top left: clear of its buttons alone the
    // expanded player (460 to 820) would sit just left of the right ones
    // (-80), over the title (290 to 610); it goes right past the window.
    EXPECT_EQ(titleMiddleArea(Rect{0, 0, 900, 500}, 25), (std::vector<Rect>{{290, 0, 320, 25}}));
    EXPECT_EQ(clearingShift(screen, "top", titleButtonAreas(Rect{0, 0, 900, 500}, 25)), -80);
    EXPECT_EQ(shift(Rect{0, 0, 900, 500}, 25), 440);
    // The 700-wide window at the top left: past its buttons is past its title too.
    EXPECT_EQ(shift(Rect{0, 0, 700, 500}, 25), 240);
    // The default 1190-wide window at the top left leaves no room for the
    // expanded player between its title (435 to 755) and its buttons: the
    // collapsed one goes just right of the title (755 to 867), and expanded
    // (631 to 991) it still keeps off the buttons from 1030.
    EXPECT_EQ(shift(Rect{0, 0, 1190, 775}, 20), 171);
    // A maximised window the same: the collapsed player just left of its title (368 to 480).
    EXPECT_EQ(shift(Rect{0, 0, 1280, 800}, 30), -216);
    for (const Rect& window : {Rect{0, 0, 1190, 775}, Rect{0, 0, 1280, 800}}) {
        double moved = shift(window, 25);
        for (const Rect& area : titleButtonAreas(window, 25))
            EXPECT_FALSE(overlaps(shiftedFrame(playerFrame(screen, "top", true), "top", moved), area));
        for (const Rect& area : titleMiddleArea(window, 25))
            EXPECT_FALSE(overlaps(shiftedFrame(playerFrame(screen, "top", false), "top", moved), area));
    }
    // Areas to keep out of that leave room only over the title: they win.
    EXPECT_EQ(clearingShiftPreferring(screen, "top", {Rect{0, 0, 450, 30}, Rect{830, 0, 450, 30}},
                                      {Rect{560, 0, 160, 30}}),
              0);
    EXPECT_EQ(titleMiddleArea(Rect{0, 0, 700, 500}, 0), std::vector<Rect>{});
}

TEST(PlayerLayout, ControlFramesAtTheTwoWidthsAndBetween) {
    ControlFrames collapsed = controlFrames(112);
    EXPECT_EQ(collapsed.album, (Rect{12, 12, 36, 36}));
    EXPECT_EQ(collapsed.play, (Rect{60, 10, 40, 40}));
    EXPECT_EQ(collapsed.title.width, 0);
    EXPECT_EQ(collapsed.sideOpacity, 0);

    ControlFrames expanded = controlFrames(360);
    EXPECT_EQ(expanded.title, (Rect{60, 12, 164, 17}));
    EXPECT_EQ(expanded.artist, (Rect{60, 31, 164, 15}));
    EXPECT_EQ(expanded.previous, (Rect{228, 10, 40, 40}));
    EXPECT_EQ(expanded.play, (Rect{268, 10, 40, 40}));
    EXPECT_EQ(expanded.next, (Rect{308, 10, 40, 40}));
    EXPECT_EQ(expanded.sideOpacity, 1);

    ControlFrames halfway = controlFrames(236);
    EXPECT_DOUBLE_EQ(halfway.sideOpacity, 0.5);
    EXPECT_DOUBLE_EQ(halfway.play.x, 164);
    // Widths outside the range clamp the progress.
    EXPECT_EQ(controlFrames(100).sideOpacity, 0);
    EXPECT_EQ(controlFrames(400).play.x, 268);
}

TEST(PlayerLayout, HoverSlackGrowsEverySide) {
    Rect bounds{0, 0, 112, 60};
    EXPECT_TRUE(grown(bounds, kHoverSlack).contains(-3, -3));
    EXPECT_TRUE(grown(bounds, kHoverSlack).contains(114.5, 62.5));
    EXPECT_FALSE(grown(bounds, kHoverSlack).contains(115, 30));
    EXPECT_FALSE(grown(bounds, kHoverSlack).contains(-3.5, 30));
}

TEST(PlayerEasing, CurveStartsEndsAndRisesFastWithoutOvershoot) {
    EXPECT_EQ(playerEasing(0), 0);
    EXPECT_EQ(playerEasing(1), 1);
    double previous = 0;
    for (int step = 1; step <= 100; ++step) {
        double value = playerEasing(step / 100.0);
        EXPECT_GE(value, previous - 1e-9) << step;
        EXPECT_LE(value, 1 + 1e-9) << step;
        previous = value;
    }
    // An ease-out: most of the distance is covered early.
    EXPECT_GT(playerEasing(0.25), 0.75);
    // The linear curve is the identity, which checks the solver itself.
    for (double t : {0.1, 0.37, 0.5, 0.9}) EXPECT_NEAR(cubicBezier(0, 0, 1, 1, t), t, 1e-6);
    EXPECT_NEAR(cubicBezier(0.42, 0, 0.58, 1, 0.5), 0.5, 1e-6);
}

}  // namespace
}  // namespace orvina::floating
