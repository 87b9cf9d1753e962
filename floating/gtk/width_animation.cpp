// The window's move and change of width on the frame clock: 0.18 s on the
// player's easing curve, whole pixels at every step, the view refreshed once
// it has arrived.
#include <algorithm>
#include <cmath>

#include <gtk/gtk.h>

#include "floating/gtk/floating_player.h"

namespace orvina::floating {
namespace {

gboolean animationTick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
    auto& player = *static_cast<FloatingPlayer*>(data);
    // Frame times are in microseconds, so 90000 elapsed gives 0.09 s and t = 0.5.
    double elapsed = (gdk_frame_clock_get_frame_time(clock) - player.animationStart) / 1e6;
    double t = std::min(elapsed / kAnimationSeconds, 1.0);
    if (t >= 1) {
        // Cleared before the calls below: returning G_SOURCE_REMOVE ends this callback, and a
        // stale id would make animateTo skip adding a new one.
        player.tickId = 0;
        applyFrame(player, player.animationTo);
        refresh(player);
        return G_SOURCE_REMOVE;
    }
    double eased = playerEasing(t);
    const Rect& from = player.animationFrom;
    const Rect& to = player.animationTo;
    auto between = [eased](double a, double b) { return a + (b - a) * eased; };
    // The height takes its final value from the first step; only x, y and width are interpolated.
    // From 112 to 360 wide, an eased value of 0.5 gives 236.
    applyFrame(player, Rect{std::round(between(from.x, to.x)), std::round(between(from.y, to.y)),
                            std::round(between(from.width, to.width)), to.height});
    return G_SOURCE_CONTINUE;
}

}  // namespace

void animateTo(FloatingPlayer& player, const Rect& target) {
    // A new target in mid-animation starts from the frame reached so far; an unplaced window
    // starts at the target, so nothing slides.
    player.animationFrom = player.placed ? player.frame : target;
    player.animationTo = target;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(player.window));
    player.animationStart = clock ? gdk_frame_clock_get_frame_time(clock) : g_get_monotonic_time();
    // A running callback is kept, since it reads the start, end and time afresh on each tick.
    if (!player.tickId)
        player.tickId = gtk_widget_add_tick_callback(GTK_WIDGET(player.window), animationTick, &player, nullptr);
}

void stopAnimation(FloatingPlayer& player) {
    if (player.tickId) gtk_widget_remove_tick_callback(GTK_WIDGET(player.window), player.tickId);
    player.tickId = 0;
}

}  // namespace orvina::floating
