// The floating player on GTK 3: its window and the view inside it, and what
// their files share. Everything here lives on the GTK main thread; the host
// reaches it only through the entries of floating/player_entries.h.
//
// The window (window.cpp) is made on the first enabled update and kept for
// the process; it keeps clear of the app's dialogs and title bars
// (app_windows.cpp), is placed at a screen edge (placement.cpp) and changes
// width on the frame clock (width_animation.cpp). The view inside it is the
// widget OrvinaNotchView (view_widget.cpp) with its accessible object
// (view_accessible.cpp), built once (view_building.cpp), brought in line with
// the state (view_state.cpp), driven by the pointer and the keyboard
// (view_input.cpp) and its menu (view_menu.cpp), and expanded and collapsed
// (view_expansion.cpp).
#pragma once

#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "floating/player_placement.h"

namespace orvina::floating {

struct FloatingPlayer {
    // Whether the page wants the player shown, and whether one of the app's
    // dialogs is open, which the player must not cover: it is on screen only
    // when the first holds and the second does not.
    bool enabled = false;
    bool dialogOpen = false;      // a native dialog of the app's
    bool pageDialogOpen = false;  // one of the page's own dialogs
    bool recheckQueued = false;

    // What the player shows.
    bool playing = false;
    bool selected = false;
    bool expanded = false;
    std::string edge = "top";
    std::string title;
    std::string artist;
    std::string coverPath;
    GdkPixbuf* album = nullptr;  // picture loaded from coverPath, or null

    // Placement: the monitor the window is pinned to until it is hidden, and
    // the frame last given to the window (root coordinates). On Wayland with
    // a layer shell the compositor places the window itself.
    GdkMonitor* monitor = nullptr;
    Rect frame;
    bool placed = false;
    bool layerShell = false;

    // The width animation, driven by the window's frame clock.
    guint tickId = 0;
    gint64 animationStart = 0;
    Rect animationFrom, animationTo;

    guint collapseTimer = 0;
    bool menuOpen = false;
    // Whether the pointer is over the window, from its enter and leave events.
    bool pointerInside = false;

    // Material: solid without a compositor or under a high-contrast theme.
    bool solid = false;
    bool highContrast = false;

    GtkWindow* window = nullptr;        // the OrvinaPanel
    GtkWindow* returnWindow = nullptr;  // weak: cleared when that window goes away
    GtkWidget* content = nullptr;       // the OrvinaNotchView container
    GtkWidget* albumButton = nullptr;
    GtkWidget* albumArt = nullptr;
    GtkWidget* titleView = nullptr;
    GtkWidget* artistView = nullptr;
    GtkWidget* buttons[3] = {nullptr, nullptr, nullptr};  // previous, play or pause, next
    GtkWidget* buttonImages[3] = {nullptr, nullptr, nullptr};
    GtkWidget* playerMenu = nullptr;
    // Open Orvina, a separator, previous, play or pause, next, a separator, the player's settings.
    GtkWidget* menuItems[7] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
};

// window.cpp: the process-wide player, or null before the first enabled update.
FloatingPlayer* currentFloatingPlayer();
bool onWayland(GtkWidget* widget);
bool shouldShow(const FloatingPlayer& player);
void showWindow(FloatingPlayer& player);
void hideWindow(FloatingPlayer& player);

// app_windows.cpp: the app's other windows. Their dialogs hide the player
// while open; their title bars' buttons and title are kept clear of (X11 only).
void watchAppWindows(FloatingPlayer& player);
// Shows or hides the window after a dialog opened or closed.
void followDialogs(FloatingPlayer& player);
// The time of the listener's last key press or click in any of the app's
// windows, for focus requests that the desktop should trust.
guint32 lastInputTime();
std::vector<Rect> titleBarButtons(FloatingPlayer& player);
std::vector<Rect> titleBarMiddles(FloatingPlayer& player);

// placement.cpp: the window's frame at its edge, animated or at once.
void updatePosition(FloatingPlayer& player, bool animated);
void applyFrame(FloatingPlayer& player, const Rect& frame);
void prepareToHide(FloatingPlayer& player);

// width_animation.cpp: moves the window to `target` on the frame clock.
void animateTo(FloatingPlayer& player, const Rect& target);
void stopAnimation(FloatingPlayer& player);

// view_widget.cpp: the OrvinaNotchView widget, laid out for its width.
GtkWidget* newViewWidget(FloatingPlayer& player);
// The player whose view `widget` is, or null.
FloatingPlayer* playerOf(GtkWidget* widget);
void roundedRectangle(cairo_t* cr, double x, double y, double width, double height, double radius);

// view_accessible.cpp: the accessible object's action and names.
GType viewAccessibleType();
// The accessible action's name: "Expand player controls" or "Collapse player controls".
const char* accessibleActionName(const FloatingPlayer& player);
void setAccessibleName(GtkWidget* widget, const char* name);

// view_building.cpp: fills the window with the view, its controls and menu.
void buildView(FloatingPlayer& player);

// view_state.cpp: brings every control in line with the fields; the material.
void refresh(FloatingPlayer& player);
void updateMaterial(FloatingPlayer& player);
gboolean drawAlbum(GtkWidget* widget, cairo_t* cr, gpointer player);
// Follows theme changes (a high-contrast theme makes the material solid).
void watchTheme(FloatingPlayer& player);

// view_input.cpp: the pointer, the keyboard and the controls' clicks and focus.
void connectInput(FloatingPlayer& player);
void connectControls(FloatingPlayer& player);
bool hasKeyboardFocus(FloatingPlayer& player);
// Whether a crossing event of the window moves the pointer onto or off it.
bool followsPointer(FloatingPlayer& player, const GdkEventCrossing* event);
// The pointer's position relative to the window, if it is on the window's screen.
bool pointerPosition(FloatingPlayer& player, double& x, double& y);

// view_menu.cpp: the player's context menu.
void buildMenu(FloatingPlayer& player);
void popUpMenu(FloatingPlayer& player, const GdkEvent* event);

// view_expansion.cpp: expanding and collapsing.
void setExpanded(FloatingPlayer& player, bool expanded, bool animated);
void scheduleCollapse(FloatingPlayer& player);
void cancelCollapse(FloatingPlayer& player);
// Escape: collapse and hand the focus back.
void cancelOperation(FloatingPlayer& player);
bool reduceMotion();

}  // namespace orvina::floating
