// Which records a page caused. While a PageCause lives on a thread, every record written on that
// thread is one that a page made the program write, of the scope's kind: the edge that hands a
// page's request to the program (a navigation, a download, a request to a scheme of the program)
// opens one around it, so that whatever the components write meanwhile is known as the page's,
// and the program's log can hold such records to a budget (record_budget.h).
#pragma once

#include <optional>
#include <string_view>

namespace tessaryn::logging {

class PageCause {
  public:
    // `kind` names the kind of record for the budget and its summary; it must outlive the
    // scope. An empty kind marks the records as the program's own again, inside a page's scope
    // (a fatal message that arrives meanwhile).
    explicit PageCause(std::string_view kind);
    ~PageCause();
    PageCause(const PageCause&) = delete;
    PageCause& operator=(const PageCause&) = delete;

  private:
    std::optional<std::string_view> m_outer;
};

// The kind of the innermost PageCause of this thread; nothing outside one, or inside one that
// marks the program's own records.
std::optional<std::string_view> current_page_cause();

}  // namespace tessaryn::logging
