// The floating panel on GTK 3: the panel window (panel_gtk.cpp) and its
// content view (notch_view_gtk.cpp). Everything here lives on the GTK main
// thread; the host reaches it only through the entries of notch_entries.h.
#pragma once

#include <string>

#include <gtk/gtk.h>

#include "floating/panel_placement.h"

namespace orvina::panel {

struct NotchView {
    // What the panel shows.
    bool playing = false;
    bool selected = false;
    bool expanded = false;
    std::string edge = "top";
    std::string title;
    std::string artist;
    std::string coverPath;
    GdkPixbuf* album = nullptr;  // picture loaded from coverPath, or null

    // Placement: the monitor the panel is pinned to until it is hidden, and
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

    GtkWindow* panel = nullptr;
    GtkWindow* returnWindow = nullptr;  // weak: cleared when that window goes away
    GtkWidget* content = nullptr;       // the OrvinaNotchView container
    GtkWidget* albumButton = nullptr;
    GtkWidget* albumArt = nullptr;
    GtkWidget* titleView = nullptr;
    GtkWidget* artistView = nullptr;
    GtkWidget* buttons[3] = {nullptr, nullptr, nullptr};  // previous, play or pause, next
    GtkWidget* buttonImages[3] = {nullptr, nullptr, nullptr};
    GtkWidget* playerMenu = nullptr;
    GtkWidget* menuItems[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
};

// notch_view_gtk.cpp: the content view.
void buildNotchView(NotchView& view);   // fills `panel` with the controls and menu
void refreshNotchView(NotchView& view); // brings every control in line with the fields
void updateNotchMaterial(NotchView& view);
void setNotchExpanded(NotchView& view, bool expanded, bool animated);
void scheduleNotchCollapse(NotchView& view);
void cancelNotchCollapse(NotchView& view);
void cancelNotchOperation(NotchView& view);  // Escape: collapse and hand the focus back
bool reduceMotion();
// The accessible action's name: "Expand player controls" or "Collapse player controls".
const char* notchAccessibleActionName(const NotchView& view);

// panel_gtk.cpp: the window and its placement.
void updatePanelPosition(NotchView& view, bool animated);
void prepareNotchToHide(NotchView& view);
// The process-wide view, or null before the first enabled update.
NotchView* currentNotchView();

}  // namespace orvina::panel
