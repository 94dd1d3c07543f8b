#include "harness/tessaryn_test.h"

namespace tessaryn::e2e {
namespace {

class StartPage : public TessarynTest {};

TEST_F(StartPage, Explore) {
    site().stall("/api/ping");
    site().stall("/");
    auto app = start_tessaryn();
    ASSERT_TRUE(app) << app.error();
    auto window = wait_for_main_window(*app);
    ASSERT_TRUE(window) << window.error();
    std::cerr << "window " << window->x << "," << window->y << " " << window->width << "x"
              << window->height << "\n";
    auto ping =
        site().wait_for_request(request_to(test_hosts().site_app_host, "/api/ping"), site_timeout);
    ASSERT_TRUE(ping) << ping.error();
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(screenshot("probing"));
    site().release("/api/ping");
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(screenshot("answered"));
    auto page = site().wait_for_request(request_to(test_hosts().site_app_host, "/"), site_timeout);
    ASSERT_TRUE(page) << page.error();
    std::this_thread::sleep_for(1000ms);
    EXPECT_TRUE(screenshot("leaving"));
    site().release("/");
    std::this_thread::sleep_for(1000ms);
    EXPECT_TRUE(screenshot("site"));
    site().stop();
    std::this_thread::sleep_for(100ms);
}

TEST_F(StartPage, ExploreDown) {
    site().stop();
    auto app = start_tessaryn();
    ASSERT_TRUE(app) << app.error();
    auto window = wait_for_main_window(*app);
    ASSERT_TRUE(window) << window.error();
    for (int i = 0; i < 40; ++i) {
        EXPECT_TRUE(screenshot("down-" + std::to_string(100 + i)));
        std::this_thread::sleep_for(300ms);
    }
}

}  // namespace
}  // namespace tessaryn::e2e
