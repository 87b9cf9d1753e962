// The player's context menu: open Orvina, the transport actions (Stop among them) and
// the player's own settings, where a listener who wants it elsewhere or gone
// looks first. While it is open the player stays expanded.
#include <gtk/gtk.h>

#include "floating/gtk/action_route.h"
#include "floating/gtk/floating_player.h"

namespace orvina::floating {
namespace {

// Action code 3 is the one the cover button sends too.
void onOpenItem(GtkMenuItem*, gpointer) { sendAction(3); }
void onSettingsItem(GtkMenuItem*, gpointer) { sendSettingsRequest(); }
void onTransportItem(GtkMenuItem* item, gpointer) {
    sendAction(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "orvina-tag")));
}

// Stops a collapse that is already counting down. The menuOpen flag covers a timer started later,
// as collapseTimerFired checks it.
void onMenuShown(GtkWidget*, gpointer data) {
    auto& player = *static_cast<FloatingPlayer*>(data);
    player.menuOpen = true;
    cancelCollapse(player);
}

void onMenuHidden(GtkWidget*, gpointer data) {
    auto& player = *static_cast<FloatingPlayer*>(data);
    // A hide without a show before it must not start a collapse.
    if (!player.menuOpen) return;
    player.menuOpen = false;
    // Closing the menu starts the usual delay instead of collapsing at once; the timer then checks
    // the focus and the pointer.
    scheduleCollapse(player);
}

}  // namespace

void buildMenu(FloatingPlayer& player) {
    player.playerMenu = gtk_menu_new();
    setAccessibleName(player.playerMenu, "Orvina");
    // Tags of zero and above are sent unchanged as action codes; the negative ones only choose the
    // kind of item and are never sent.
    struct Item {
        const char* title;
        int tag;  // -1: the open item, -2: separator, -3: the settings item
    };
    // The order is fixed by refresh, which finds items by position: 3 is relabelled Play or Pause,
    // and 2 to 5 are enabled with the selection. Adding an entry before them means changing those
    // indexes, as well as the count of 8 here and in the loop.
    const Item items[8] = {{"Open Orvina", -1}, {nullptr, -2},   {"Previous song", 0}, {"Play", 1},
                           {"Next song", 2},    {"Stop", 4},      {nullptr, -2},
                           {"Floating player settings\u2026", -3}};
    for (int index = 0; index < 8; ++index) {
        GtkWidget* item;
        if (items[index].tag == -2) {
            item = gtk_separator_menu_item_new();
        } else {
            item = gtk_menu_item_new_with_label(items[index].title);
            if (items[index].tag == -1) {
                g_signal_connect(item, "activate", G_CALLBACK(onOpenItem), nullptr);
            } else if (items[index].tag == -3) {
                g_signal_connect(item, "activate", G_CALLBACK(onSettingsItem), nullptr);
            } else {
                g_object_set_data(G_OBJECT(item), "orvina-tag", GINT_TO_POINTER(items[index].tag));
                g_signal_connect(item, "activate", G_CALLBACK(onTransportItem), nullptr);
            }
        }
        // Popping up the menu shows the menu itself but not its items, so each is shown here.
        gtk_widget_show(item);
        gtk_menu_shell_append(GTK_MENU_SHELL(player.playerMenu), item);
        player.menuItems[index] = item;
    }
    // Ties the menu's life to the window: GTK destroys it when the window is destroyed.
    gtk_menu_attach_to_widget(GTK_MENU(player.playerMenu), GTK_WIDGET(player.window), nullptr);
    g_signal_connect(player.playerMenu, "show", G_CALLBACK(onMenuShown), &player);
    g_signal_connect(player.playerMenu, "hide", G_CALLBACK(onMenuHidden), &player);
}

// The event is null when the Menu key asked for the menu; GTK then falls back on the event it is
// currently handling.
void popUpMenu(FloatingPlayer& player, const GdkEvent* event) {
    gtk_menu_popup_at_pointer(GTK_MENU(player.playerMenu), event);
}

}  // namespace orvina::floating
