// The fixture of tests that steer the site's pages (see page_driver.h): the program is started
// against a site whose pages take their orders from the test, and closed politely at the end.
#pragma once

#include <optional>
#include <string>

#include "page_driver.h"
#include "tessaryn_test.h"

namespace tessaryn::e2e {

class DrivenSiteTest : public TessarynTest {
  protected:
    explicit DrivenSiteTest(DisplaySystem system = DisplaySystem::X11) : TessarynTest(system) {}

    void SetUp() override {
        TessarynTest::SetUp();
        if (!IsSkipped() && !HasFatalFailure()) {
            m_driver.emplace(site());
            site().serve("/report", SiteResponse{204, "", "", {}});
        }
    }

    // The first request of a page's report(event) (see driver_page).
    std::expected<SiteRequest, std::string> wait_for_report(std::string_view event,
                                                            std::chrono::milliseconds timeout) {
        return site().wait_for_request(
            [&](const SiteRequest& request) { return is_report(request, event); }, timeout);
    }

    // How many times the pages reported `event`.
    std::size_t reports_of(std::string_view event) {
        return site()
            .requests_matching(
                [&](const SiteRequest& request) { return is_report(request, event); })
            .size();
    }

    // Starts the program and waits until the site's first page asks for commands.
    void open_window() {
        auto app = start_tessaryn();
        ASSERT_TRUE(app) << app.error();
        m_app.emplace(std::move(*app));
        auto window = wait_for_main_window(*m_app);
        ASSERT_TRUE(window) << window.error();
        m_window = *window;
        auto first = m_driver->wait_for_pages(1, site_timeout);
        ASSERT_TRUE(first) << first.error() << "\nthe site received " << site().requests().size()
                           << " requests";
    }

    // Closes the window as a user does; the program must end with status 0.
    void close_window() {
        auto status = close_and_wait(m_window, *m_app);
        ASSERT_TRUE(status) << status.error();
        EXPECT_TRUE(status->exited_with(0)) << describe(*status) << "\n" << m_app->read_stderr();
    }

    PageDriver& driver() { return *m_driver; }
    const TopLevelWindow& main_window() const { return m_window; }

  private:
    static bool is_report(const SiteRequest& request, std::string_view event) {
        return request.path == "/report" && query_value(request.target, "event") == event;
    }

    std::optional<PageDriver> m_driver;
    std::optional<Process> m_app;
    TopLevelWindow m_window;
};

}  // namespace tessaryn::e2e
