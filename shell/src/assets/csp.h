// The content security policy of the pages served from the app-local origin: the configured
// policy, completed per response with fresh nonces and the digests of the page's inline scripts.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/embedded.h"
#include "assets/nonce.h"

namespace tessaryn::assets {

// Stand in a page for a nonce, normally as the value of a nonce attribute; each occurrence is
// replaced by its own nonce when the page is served.
inline constexpr std::string_view script_nonce_placeholder = "__TESSARYN_SCRIPT_NONCE__";
inline constexpr std::string_view style_nonce_placeholder = "__TESSARYN_STYLE_NONCE__";

// A policy as directive name -> sources, kept in the order the names first appeared.
class DirectiveMap {
  public:
    // Splits at every ";", trims each piece, splits it at every single space (two spaces give an
    // empty source); the first token names the directive. A repeated name replaces the sources of
    // the earlier one; an empty piece becomes a directive with an empty name and no sources.
    static DirectiveMap parse(std::string_view policy);

    // The sources of `name`; a directive without sources is appended when there is none.
    std::vector<std::string>& sources_of(std::string_view name);

    // Each directive as its name, a space and its sources joined by spaces; joined by "; ".
    std::string serialise() const;

  private:
    std::vector<std::pair<std::string, std::vector<std::string>>> m_directives;
};

struct PolicyOutput {
    std::string page;    // with every nonce placeholder replaced
    std::string policy;  // for the Content-Security-Policy header
};

// The policy step for one HTML response: replaces the page's nonce placeholders with fresh
// nonces and adds those nonces and the page's hash sources to "script-src" and "style-src".
PolicyOutput apply_policy(std::string_view page, std::string_view configured_policy,
                          std::span<const HashSource> hash_sources, const NonceSource& draw_nonce);

}  // namespace tessaryn::assets
