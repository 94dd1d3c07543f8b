// The web view's context menu without the entries that would write a file, or open a window or a
// link somewhere else than in this window (where the navigation decision sees it).
#pragma once

#include <webkit2/webkit2.h>

namespace tessaryn::runtime {

// Trims every context menu of `web_view` before it is shown; an emptied menu is not shown.
void connect_context_menu(WebKitWebView* web_view);

}  // namespace tessaryn::runtime
