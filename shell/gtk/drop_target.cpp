/*
 * Handles four GTK drag signals of a widget for drags from outside the process. Motion accepts the
 * drag, the drop asks the source for its URI list, and the arriving data goes through dropFromUris
 * to the callback; a drop without such a list is finished and reported as refused straight away.
 * The handlers share one DropTarget, which the widget owns.
 */
#include "shell/gtk/drop_target.h"

#include <cstring>

namespace orvina::shell {
namespace {

constexpr const char* uriListTarget = "text/uri-list";

struct DropTarget {
    std::function<void(Drop)> onDrop;
};

// Drags from within this process (the page's own drag and drop) have a source widget.
bool fromOtherApplication(GdkDragContext* context) { return gtk_drag_get_source_widget(context) == nullptr; }

GdkAtom uriListOffered(GdkDragContext* context) {
    GdkAtom wanted = gdk_atom_intern_static_string(uriListTarget);
    for (GList* item = gdk_drag_context_list_targets(context); item; item = item->next)
        if (GDK_POINTER_TO_ATOM(item->data) == wanted) return wanted;
    return GDK_NONE;
}

// The handlers below are connected before the web view's own (class)
// handlers run; returning TRUE, or stopping the emission, keeps the web view
// from seeing drags from other applications at all.
gboolean onDragMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!fromOtherApplication(context)) return FALSE;
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

void onDragLeave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
    if (fromOtherApplication(context)) g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean onDragDrop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    if (!fromOtherApplication(context)) return FALSE;
    GdkAtom target = uriListOffered(context);
    if (target != GDK_NONE) {
        // The data arrives through onDragDataReceived, which also finishes the drag, so this
        // branch must not finish it.
        gtk_drag_get_data(widget, context, target, time);
        return TRUE;
    }
    gtk_drag_finish(context, FALSE, FALSE, time);
    static_cast<DropTarget*>(data)->onDrop(Drop{{}, true});
    return TRUE;
}

void onDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                        guint, guint time, gpointer data) {
    if (!fromOtherApplication(context)) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> uris;
    // Null when the selection holds no readable URI list; `uris` then stays empty and dropFromUris
    // refuses the drop.
    if (gchar** list = gtk_selection_data_get_uris(selection)) {
        for (gchar** uri = list; *uri; ++uri) uris.emplace_back(*uri);
        g_strfreev(list);
    }
    Drop drop = dropFromUris(uris);
    gtk_drag_finish(context, !drop.refused, FALSE, time);
    static_cast<DropTarget*>(data)->onDrop(std::move(drop));
}

}  // namespace

Drop dropFromUris(const std::vector<std::string>& uris) {
    Drop drop;
    for (const auto& uri : uris) {
        gchar* host = nullptr;
        gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
        // An address with no host, with localhost or with this machine's name counts as local; one
        // that is not a file: address gives a null path and fails.
        bool local = path && (!host || std::strcmp(host, "localhost") == 0 || std::strcmp(host, g_get_host_name()) == 0);
        if (local) drop.paths.emplace_back(path);
        g_free(path);
        g_free(host);
        // Paths gathered so far go too: two local files followed by a web address give no paths
        // and `refused` set.
        if (!local) return Drop{{}, true};
    }
    if (drop.paths.empty()) drop.refused = true;
    return drop;
}

void acceptDrops(GtkWidget* view, std::function<void(Drop)> onDrop) {
    auto* target = new DropTarget{std::move(onDrop)};
    // The view frees the DropTarget with itself. Call this once per view: a second call would
    // replace the entry and free the DropTarget that the first call's handlers still use.
    g_object_set_data_full(G_OBJECT(view), "orvina-drop-target", target,
                           [](gpointer data) { delete static_cast<DropTarget*>(data); });
    g_signal_connect(view, "drag-motion", G_CALLBACK(onDragMotion), target);
    g_signal_connect(view, "drag-leave", G_CALLBACK(onDragLeave), target);
    g_signal_connect(view, "drag-drop", G_CALLBACK(onDragDrop), target);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(onDragDataReceived), target);
}

}  // namespace orvina::shell
