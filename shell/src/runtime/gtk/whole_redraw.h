// A page that has just replaced another is drawn over the whole view, not only where the page it
// replaced last changed.
#pragma once

#include <webkit2/webkit2.h>

namespace tessaryn::runtime {

// After each commit of a page in `web_view`, a first redraw that covered only part of the view is
// followed by a redraw of all of it.
//
// Why: without GPU compositing the engine paints the view from the UI process's copy of the
// page's picture and redraws only the regions the page reports as changed. When the view has
// just moved to another web process (a cross-origin-isolated site always gets its own), it holds
// no picture of the new page; a redraw of part of the view queued before the move (a frame of
// the old page's animation, a partial expose) then makes the engine fetch the new page's whole
// picture, paint it into that part alone and mark nothing else for redraw. The old page stays on
// the screen around it until the engine drops its idle copy ten seconds later.
void connect_whole_redraw_after_commit(WebKitWebView* web_view);

}  // namespace tessaryn::runtime
