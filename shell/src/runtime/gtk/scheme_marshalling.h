// Custom URI schemes between WebKit and the shell's SchemeHandlers: a WebKit request becomes a
// SchemeRequest, a SchemeResponse becomes WebKit's response, and a request left unanswered is
// kept until its page goes away.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "base/glib_ptr.h"
#include "runtime/web_view.h"

namespace tessaryn::runtime {

class WebViewWindow;

// Registers each scheme with `context`, as secure, in order; its handler runs for every request
// and is given `view` while that window lives.
void register_schemes(WebKitWebContext* context, const std::vector<UriScheme>& schemes,
                      const std::shared_ptr<WebViewWindow>& view);

// Ends a scheme request that will never get its answer.
void finish_unanswered(WebKitURISchemeRequest* request);

// The scheme requests of the current page that got no answer (their fetches stay pending), at
// most `limit` of them: a page can send such requests as fast as it likes, so only the newest
// are kept and the oldest ends with an error.
class PendingSchemeRequests {
  public:
    static constexpr std::size_t limit = 64;

    void keep(GObjectPtr<WebKitURISchemeRequest> request);
    // The page went away: every kept request ends unanswered.
    void finish_all();

  private:
    std::vector<GObjectPtr<WebKitURISchemeRequest>> m_requests;  // oldest first
};

}  // namespace tessaryn::runtime
