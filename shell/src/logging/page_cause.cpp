/*
 * Keeps one current kind per thread, which nested scopes replace and then restore.
 */
#include "logging/page_cause.h"

namespace tessaryn::logging {

namespace {

thread_local std::optional<std::string_view> t_page_cause;

}  // namespace

PageCause::PageCause(std::string_view kind) : m_outer(t_page_cause) {
    t_page_cause = kind.empty() ? std::nullopt : std::optional(kind);
}

PageCause::~PageCause() {
    // Right only when scopes end innermost first, on their own thread.
    t_page_cause = m_outer;
}

std::optional<std::string_view> current_page_cause() {
    return t_page_cause;
}

}  // namespace tessaryn::logging
