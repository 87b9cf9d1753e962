// The floating player on GTK 3: its window (window.cpp) and the view
// inside it (player_view.cpp). Everything here lives on the GTK main thread;
// the host reaches it only through the entries of floating/player_entries.h.
#pragma once

#include <string>

#include <gtk/gtk.h>

#include "floating/player_placement.h"

namespace orvina::floating {

struct PlayerView {
    // Whether the page wants the player shown, and whether one of the app's
    // dialogs is open, which the player must not cover: it is on screen only
    // when the first holds and the second does not.
    bool enabled = false;
    bool dialogOpen = false;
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
    // the frame last given to the window (root coordinates).
    GdkMonitor* monitor = nullptr;
    Rect frame;
    bool placed = false;

    // The width animation, driven by the window's frame clock.
    guint tickId = 0;
    gint64 animationStart = 0;
    Rect animationFrom, animationTo;

    guint collapseTimer = 0;
    bool menuOpen = false;

    // Material: solid without a compositor or under a high-contrast theme.
    bool solid = false;
    bool highContrast = false;

    GtkWindow* window = nullptr;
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

// player_view.cpp: the content view.
void buildPlayerView(PlayerView& view);   // fills `window` with the controls and menu
void refreshPlayerView(PlayerView& view); // brings every control in line with the fields
void updatePlayerMaterial(PlayerView& view);
void setPlayerExpanded(PlayerView& view, bool expanded, bool animated);
void schedulePlayerCollapse(PlayerView& view);
void cancelPlayerCollapse(PlayerView& view);
void cancelPlayerOperation(PlayerView& view);  // Escape: collapse and hand the focus back
bool reduceMotion();
// The accessible action's name: "Expand player controls" or "Collapse player controls".
const char* playerAccessibleActionName(const PlayerView& view);

// window.cpp: the window and its placement.
void updatePlayerPosition(PlayerView& view, bool animated);
void preparePlayerToHide(PlayerView& view);
// The process-wide view, or null before the first enabled update.
PlayerView* currentPlayerView();

}  // namespace orvina::floating
