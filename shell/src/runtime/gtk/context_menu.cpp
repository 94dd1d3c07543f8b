/*
 * Edits each context menu in place when the engine announces it: refused stock actions go first,
 * then the separators that their removal leaves stranded, and what remains decides whether a menu
 * appears. Swapping the two passes would leave doubled or trailing separators. Nothing is kept
 * between menus.
 */
#include "runtime/gtk/context_menu.h"

namespace tessaryn::runtime {

namespace {

// An action not listed here, such as copy, stays in the menu.
bool is_refused_menu_action(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
            return true;
        default:
            return false;
    }
}

bool is_separator(WebKitContextMenuItem* item) {
    return webkit_context_menu_item_is_separator(item) != FALSE;
}

void remove_refused_entries(WebKitContextMenu* menu) {
    // Runs backwards because a removal shifts later items down; the unsigned index stops at 1,
    // hence the i - 1.
    for (guint i = webkit_context_menu_get_n_items(menu); i > 0; --i) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i - 1);
        if (is_refused_menu_action(webkit_context_menu_item_get_stock_action(item))) {
            webkit_context_menu_remove(menu, item);
        }
    }
}

// A separator at the top, right after another or at the bottom separates nothing.
void remove_idle_separators(WebKitContextMenu* menu) {
    // Starting as true makes a leading separator count as a repeat: separator, Copy, separator,
    // separator, Reload, separator becomes Copy, separator, Reload, separator here, and the check
    // below drops the last.
    bool previous_is_separator = true;
    for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
        if (is_separator(item) && previous_is_separator) {
            webkit_context_menu_remove(menu, item);
            // The next item has moved into position i, so i stays.
            continue;
        }
        previous_is_separator = is_separator(item);
        ++i;
    }
    // Runs are already collapsed, so at most one separator can trail.
    const guint count = webkit_context_menu_get_n_items(menu);
    if (count > 0) {
        WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, count - 1);
        if (is_separator(last)) {
            webkit_context_menu_remove(menu, last);
        }
    }
}

gboolean on_context_menu(WebKitWebView* /*web_view*/, WebKitContextMenu* menu, GdkEvent* /*event*/,
                         WebKitHitTestResult* /*hit*/, gpointer /*data*/) {
    remove_refused_entries(menu);
    remove_idle_separators(menu);
    // TRUE stops the engine from showing the menu; FALSE lets the trimmed one appear.
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace

void connect_context_menu(WebKitWebView* web_view) {
    g_signal_connect(web_view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace tessaryn::runtime
