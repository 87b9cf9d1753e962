/*
 * Checks that backdropFrame, given a palette, an accent, a canvas size and a time, yields the
 * expected shapes, and that parseBackdropRequest tells proper messages from others. Two tests
 * compare glows, curves and rings with fixed figures for a small canvas. Another shows that equal
 * arguments give equal frames and that the motion repeats after 80 seconds. The last covers
 * parsing, where hex colours become channels from 0 to 1, the same form as the accent passed to
 * the drawing tests.
 */
#include "shell/backdrop_scene.h"

#include <gtest/gtest.h>

namespace orvina::shell {
namespace {

const Colour mint{0x80 / 255.0, 0xe7 / 255.0, 0xb7 / 255.0, 1};

// Figures the page's own drawing code gives for a 160 by 100 canvas with the
// accent #80e7b7 (recorded from theme-backdrop.js with a recording context).
struct GlowCase {
    // The coordinates ending in 0 belong to the glow in the accent colour, those ending in 1 to
    // the glow in the palette's own colour, which the last field gives.
    BackdropPalette palette;
    double seconds;
    double x0, y0, x1, y1;
    Colour second;
};

TEST(BackdropScene, GlowsMatchThePageAtSeveralTimes) {
    const GlowCase cases[] = {
        {BackdropPalette::aurora, 0, 80, 56, 129.1565813522311, 22.012475922868585, {0, 1, 1, 1}},
        {BackdropPalette::aurora, 17.5, 139.6317450485164, 36.682167728387086, 54.49662470028094, 8.647717949908706,
         {0, 1, 1, 1}},
        // 97.5 s is 17.5 s into the second 80-second cycle.
        {BackdropPalette::afterglow, 97.5, 139.6317450485164, 36.682167728387086, 54.49662470028094,
         8.647717949908706, {1, 0x2d / 255.0, 0x55 / 255.0, 1}},
    };
    for (const GlowCase& test : cases) {
        SCOPED_TRACE(test.seconds);
        BackdropFrame frame = backdropFrame(test.palette, mint, 160, 100, test.seconds);
        ASSERT_EQ(frame.glows.size(), 2u);
        EXPECT_TRUE(frame.curves.empty() && frame.ellipses.empty());
        EXPECT_NEAR(frame.glows[0].x, test.x0, 1e-9);
        EXPECT_NEAR(frame.glows[0].y, test.y0, 1e-9);
        EXPECT_NEAR(frame.glows[1].x, test.x1, 1e-9);
        EXPECT_NEAR(frame.glows[1].y, test.y1, 1e-9);
        for (const Glow& glow : frame.glows) {
            EXPECT_NEAR(glow.radius, 107.2, 1e-9);
            // The accent is passed in with alpha 1, yet both glows carry 56/255, about 0.22, so
            // the frame sets its own alpha.
            EXPECT_NEAR(glow.colour.alpha, 0x38 / 255.0, 1e-12);
        }
        EXPECT_DOUBLE_EQ(frame.glows[0].colour.green, mint.green);
        EXPECT_DOUBLE_EQ(frame.glows[1].colour.red, test.second.red);
        EXPECT_DOUBLE_EQ(frame.glows[1].colour.green, test.second.green);
        EXPECT_DOUBLE_EQ(frame.glows[1].colour.blue, test.second.blue);
    }
}

TEST(BackdropScene, LinesMatchThePage) {
    BackdropFrame waves = backdropFrame(BackdropPalette::wavelength, mint, 160, 100, 33);
    ASSERT_EQ(waves.curves.size(), 10u);
    EXPECT_TRUE(waves.glows.empty());
    EXPECT_NEAR(waves.lineColour.alpha, 0x28 / 255.0, 1e-12);
    // The eight numbers are four x, y pairs, from the left edge at 0 to the right edge at 160. The
    // second curve is the first moved down by 3.5: 20 becomes 23.5 and 32 becomes 35.5, with x
    // unchanged.
    const double first[8] = {0, 20, 52.8, -15.224985647159492, 112, 39.17887868516726, 160, 32};
    const double second[8] = {0, 23.5, 52.8, -11.724985647159492, 112, 42.67887868516726, 160, 35.5};
    for (int index = 0; index < 8; index += 1) {
        EXPECT_NEAR(waves.curves[0].points[index], first[index], 1e-9) << index;
        EXPECT_NEAR(waves.curves[1].points[index], second[index], 1e-9) << index;
    }

    BackdropFrame rings = backdropFrame(BackdropPalette::orbit, mint, 160, 100, 61);
    ASSERT_EQ(rings.ellipses.size(), 10u);
    const Ellipse& outer = rings.ellipses[0];
    EXPECT_NEAR(outer.centreX, 40, 1e-9);
    EXPECT_NEAR(outer.centreY, 32.02466133013498, 1e-9);
    EXPECT_NEAR(outer.radiusX, 120, 1e-9);
    EXPECT_NEAR(outer.radiusY, 55, 1e-9);
    // Five rings further on, the radii have shrunk by 40 and 12.5, an average of 8 and 2.5 a ring.
    EXPECT_NEAR(rings.ellipses[5].radiusX, 80, 1e-9);
    EXPECT_NEAR(rings.ellipses[5].radiusY, 42.5, 1e-9);
}

TEST(BackdropScene, SameTimeGivesTheSameFrameAndTheMotionRepeatsEachCycle) {
    BackdropFrame once = backdropFrame(BackdropPalette::aurora, mint, 1280, 800, 12.345);
    BackdropFrame again = backdropFrame(BackdropPalette::aurora, mint, 1280, 800, 12.345);
    // 92.345 is 12.345 plus one cycle of 80 seconds. The same time must match exactly, but a cycle
    // later rounding may change the last digits, so a small tolerance is allowed there. The frame
    // one second later must differ, or a picture that never moves would pass.
    BackdropFrame nextCycle = backdropFrame(BackdropPalette::aurora, mint, 1280, 800, 92.345);
    BackdropFrame later = backdropFrame(BackdropPalette::aurora, mint, 1280, 800, 13.345);
    for (int index = 0; index < 2; index += 1) {
        EXPECT_EQ(once.glows[index].x, again.glows[index].x);
        EXPECT_EQ(once.glows[index].y, again.glows[index].y);
        EXPECT_NEAR(once.glows[index].x, nextCycle.glows[index].x, 1e-6);
        EXPECT_NEAR(once.glows[index].y, nextCycle.glows[index].y, 1e-6);
    }
    EXPECT_NE(once.glows[0].x, later.glows[0].x);
}

TEST(BackdropScene, ReadsThePagesMessagesAndRefusesOthers) {
    auto animated = parseBackdropRequest(
        R"({"state":"animated","palette":"afterglow","accent":"#80E7b7","background":"#0d1b1b"})");
    ASSERT_TRUE(animated.ok()) << animated.error().message;
    EXPECT_EQ(animated.value().state, BackdropRequest::State::animated);
    EXPECT_EQ(animated.value().palette, BackdropPalette::afterglow);
    EXPECT_DOUBLE_EQ(animated.value().accent.red, mint.red);
    EXPECT_DOUBLE_EQ(animated.value().background.green, 0x1b / 255.0);

    // With the state off, the palette and the colours may be left out.
    auto off = parseBackdropRequest(R"({"state":"off"})");
    ASSERT_TRUE(off.ok());
    EXPECT_EQ(off.value().state, BackdropRequest::State::off);

    // The full messages here each have one wrong value, such as an unknown state, a colour of five
    // digits or a number in place of text. The rgb case uses the delimiter j because its text
    // holds a closing bracket followed by a quote, which would end a plain raw string.
    const char* refused[] = {
        "",
        "not json",
        "[]",
        R"({"state":"spinning","palette":"aurora","accent":"#000000","background":"#000000"})",
        R"({"state":"still","palette":"carbon","accent":"#000000","background":"#000000"})",
        R"({"state":"still","palette":"aurora","accent":"#00000","background":"#000000"})",
        R"({"state":"still","palette":"aurora","accent":"#0000zz","background":"#000000"})",
        R"j({"state":"still","palette":"aurora","accent":"#000000","background":"rgb(0,0,0)"})j",
        R"({"state":"still","palette":"aurora","accent":"#000000","background":7})",
        R"({"state":{"a":{"b":{"c":{"d":{}}}}}})",
    };
    for (const char* message : refused) EXPECT_FALSE(parseBackdropRequest(message).ok()) << message;
    // This is well-formed JSON with a state that is accepted above, so neither of those can be the
    // reason for the refusal.
    std::string huge = R"({"state":"off","pad":")" + std::string(10000, 'x') + R"("})";
    EXPECT_FALSE(parseBackdropRequest(huge).ok());
}

}  // namespace
}  // namespace orvina::shell
