/*
 * Builds the policy header for one HTML page together with the page it belongs to. apply_policy
 * parses the configured policy into a DirectiveMap, then edits "script-src" and "style-src" in
 * turn: placeholders in the page give way to fresh nonces, and the same nonces join the
 * directive's sources along with the digests of that kind. Page and policy must be sent as a pair,
 * since a nonce works only when both carry it.
 */
#include "assets/csp.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "base/ascii.h"

namespace tessaryn::assets {

namespace {

constexpr std::string_view self_source = "'self'";

// What the policy's parser trims from each directive.
constexpr std::string_view ascii_whitespace = " \t\n\r\f\v";

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    while (true) {
        // With no separator left, `at` is npos and substr takes the whole rest. The result
        // therefore has at least one piece, possibly empty: "a;" gives "a" and "".
        const std::size_t at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return pieces;
        }
        text.remove_prefix(at + 1);
    }
}

std::string decimal(std::uint64_t value) {
    // The largest 64-bit value has 20 digits, so to_chars cannot run out of room and `error` needs
    // no check.
    char digits[20];
    const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), value);
    return std::string(digits, end);
}

// Replaces each occurrence of `placeholder`, left to right and without overlap, by a nonce of
// its own; returns the nonces in page order.
std::vector<std::uint64_t> fill_nonces(std::string& page, std::string_view placeholder,
                                       const NonceSource& draw_nonce) {
    std::vector<std::uint64_t> nonces;
    std::size_t from = 0;
    while ((from = page.find(placeholder, from)) != std::string::npos) {
        const std::uint64_t nonce = draw_nonce();
        const std::string text = decimal(nonce);
        page.replace(from, placeholder.size(), text);
        // Continues after the inserted digits, which may be shorter than the placeholder they
        // replaced.
        from += text.size();
        nonces.push_back(nonce);
    }
    return nonces;
}

// One directive's edit: fill its placeholders, then add "'self'" (once), the nonce sources and
// the digests. A directive without nonces or digests is left as configured.
void edit_directive(DirectiveMap& map, std::string& page, std::string_view directive,
                    std::string_view placeholder, const std::vector<std::string_view>& digests,
                    const NonceSource& draw_nonce) {
    const std::vector<std::uint64_t> nonces = fill_nonces(page, placeholder, draw_nonce);
    // This must come before sources_of, which would append a missing directive; a browser would
    // then apply that one in place of "default-src".
    if (nonces.empty() && digests.empty()) {
        return;
    }
    std::vector<std::string>& sources = map.sources_of(directive);
    if (std::find(sources.begin(), sources.end(), self_source) == sources.end()) {
        sources.emplace_back(self_source);
    }
    for (const std::uint64_t nonce : nonces) {
        // Uses the same decimal form as fill_nonces, so that page and header agree: nonce 42 is 42
        // in the page and 'nonce-42' here.
        sources.push_back("'nonce-" + decimal(nonce) + "'");
    }
    for (const std::string_view digest : digests) {
        sources.emplace_back(digest);
    }
}

// The returned views point at the text of the hash sources and copy nothing, so that text must
// outlive them.
std::vector<std::string_view> digests_of(std::span<const HashSource> hash_sources, HashKind kind) {
    std::vector<std::string_view> digests;
    for (const HashSource& hash : hash_sources) {
        if (hash.kind == kind) {
            digests.push_back(hash.source);
        }
    }
    return digests;
}

}  // namespace

DirectiveMap DirectiveMap::parse(std::string_view policy) {
    DirectiveMap map;
    for (const std::string_view piece : split(policy, ';')) {
        const std::vector<std::string_view> tokens = split(trim(piece, ascii_whitespace), ' ');
        // front() is valid even for an empty piece, because split returns at least one token.
        std::vector<std::string>& sources = map.sources_of(tokens.front());
        sources.assign(tokens.begin() + 1, tokens.end());
    }
    return map;
}

// Appending can move the stored directives, so a reference from an earlier call must not be used
// after a call with a new name.
std::vector<std::string>& DirectiveMap::sources_of(std::string_view name) {
    for (auto& [existing, sources] : m_directives) {
        if (existing == name) {
            return sources;
        }
    }
    return m_directives.emplace_back(std::string(name), std::vector<std::string>()).second;
}

std::string DirectiveMap::serialise() const {
    std::string text;
    bool first = true;
    for (const auto& [name, sources] : m_directives) {
        if (!first) {
            text += "; ";
        }
        first = false;
        text += name;
        // The space is written even when no sources follow: "x" without sources and "y" with
        // source "z" give "x ; y z".
        text += ' ';
        for (std::size_t i = 0; i < sources.size(); ++i) {
            if (i > 0) {
                text += ' ';
            }
            text += sources[i];
        }
    }
    return text;
}

PolicyOutput apply_policy(std::string_view page, std::string_view configured_policy,
                          std::span<const HashSource> hash_sources, const NonceSource& draw_nonce) {
    // 1. The directive map, fresh for every response.
    DirectiveMap map = DirectiveMap::parse(configured_policy);
    // 2. The page's hash sources, by kind, in table order.
    const std::vector<std::string_view> script_digests = digests_of(hash_sources, HashKind::Script);
    const std::vector<std::string_view> style_digests = digests_of(hash_sources, HashKind::Style);
    // The page is copied because the edits below write the nonces into it, while the caller's text
    // stays unchanged.
    PolicyOutput output{std::string(page), {}};
    // 3. Script edit.
    edit_directive(map, output.page, "script-src", script_nonce_placeholder, script_digests,
                   draw_nonce);
    // 4. Style edit.
    edit_directive(map, output.page, "style-src", style_nonce_placeholder, style_digests,
                   draw_nonce);
    // 5. The header text.
    output.policy = map.serialise();
    return output;
}

}  // namespace tessaryn::assets
