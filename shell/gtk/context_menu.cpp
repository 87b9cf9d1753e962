// The web view's own menu (Back, Forward, Stop, Reload, Inspect Element) has
// no place in a player, and its Reload stops the music. The page draws its
// own menus; a right click it leaves alone shows nothing, except in a text
// field, where the editing items stay. Inspect Element stays with --inspector.
#include "shell/gtk/running_shell.h"

namespace orvina::shell {

namespace {

bool keptMenuAction(WebKitContextMenuAction action, bool editable, bool inspector) {
    if (action == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT) return inspector;
    if (!editable) return false;
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT: return true;
        default: return false;
    }
}

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer data) {
    RunningShell& shell = *static_cast<RunningShell*>(data);
    bool editable = hit && webkit_hit_test_result_context_is_editable(hit);
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* item = items; item; item = item->next) {
        auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        if (webkit_context_menu_item_is_separator(entry)) continue;
        if (!keptMenuAction(webkit_context_menu_item_get_stock_action(entry), editable, shell.options.inspector))
            webkit_context_menu_remove(menu, entry);
    }
    g_list_free(items);
    // Separators left at either end or side by side go too.
    bool previousSeparator = true;
    items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* item = items; item; item = item->next) {
        auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        bool separator = webkit_context_menu_item_is_separator(entry);
        if (separator && (previousSeparator || !item->next)) {
            webkit_context_menu_remove(menu, entry);
            continue;
        }
        previousSeparator = separator;
    }
    g_list_free(items);
    // TRUE shows nothing at all.
    return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace

void trimContextMenu(RunningShell& shell) {
    g_signal_connect(shell.view, "context-menu", G_CALLBACK(onContextMenu), &shell);
}

}  // namespace orvina::shell
