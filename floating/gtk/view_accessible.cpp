// The view's accessible object: in the panel role, named "Orvina floating player", with
// one action, which expands or collapses the controls (its name says which).
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include "floating/gtk/floating_player.h"

extern "C" {
typedef struct {
    GtkContainerAccessible parent_instance;
} OrvinaNotchViewAccessible;
typedef struct {
    GtkContainerAccessibleClass parent_class;
} OrvinaNotchViewAccessibleClass;
}

static void orvina_notch_view_accessible_action_init(AtkActionIface* iface);
G_DEFINE_TYPE_WITH_CODE(OrvinaNotchViewAccessible, orvina_notch_view_accessible, GTK_TYPE_CONTAINER_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, orvina_notch_view_accessible_action_init))

namespace orvina::floating {
namespace {

// The widget is null once it has been destroyed while a client still holds the accessible; callers
// check the player they get back.
FloatingPlayer* playerOfAction(AtkAction* action) {
    return playerOf(gtk_accessible_get_widget(GTK_ACCESSIBLE(action)));
}

// Flips the current state, so the same action both expands and collapses. FALSE reports an index
// other than 0 or a player that is gone.
gboolean doAction(AtkAction* action, gint index) {
    FloatingPlayer* player = playerOfAction(action);
    if (!player || index != 0) return FALSE;
    setExpanded(*player, !player->expanded, false);
    return TRUE;
}

gint actionCount(AtkAction*) { return 1; }

// Looked up on each call, since the text changes with the state.
const gchar* actionName(AtkAction* action, gint index) {
    FloatingPlayer* player = playerOfAction(action);
    if (!player || index != 0) return nullptr;
    return accessibleActionName(*player);
}

}  // namespace

// The type is registered on the first call; later calls return the same GType.
GType viewAccessibleType() { return orvina_notch_view_accessible_get_type(); }

// Describes the coming change: an expanded player offers to collapse.
const char* accessibleActionName(const FloatingPlayer& player) {
    return player.expanded ? "Collapse player controls" : "Expand player controls";
}

void setAccessibleName(GtkWidget* widget, const char* name) {
    // The widget keeps ownership of its accessible, so nothing is released here.
    AtkObject* accessible = gtk_widget_get_accessible(widget);
    if (accessible) atk_object_set_name(accessible, name);
}

}  // namespace orvina::floating

static void orvina_notch_view_accessible_action_init(AtkActionIface* iface) {
    using namespace orvina::floating;
    iface->do_action = doAction;
    iface->get_n_actions = actionCount;
    iface->get_name = actionName;
    // One function answers for name, localized name and description, so all three change together.
    iface->get_localized_name = actionName;
    iface->get_description = actionName;
}
static void orvina_notch_view_accessible_class_init(OrvinaNotchViewAccessibleClass*) {}
static void orvina_notch_view_accessible_init(OrvinaNotchViewAccessible*) {}
