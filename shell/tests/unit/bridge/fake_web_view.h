// A web view without a display: fixed window facts, and a record of every script run in it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runtime/web_view.h"

namespace tessaryn::bridge::testing {

// Window queries answer with constants or with the public fields, and calls that would act are
// only recorded: load_uri and evaluate_script append to their vectors, toggle_maximize flips the
// flag and counts. Tests set the fields before a call and read them after it. load_uri leaves uri
// alone, so committed_page_uri keeps giving what the test put there.
class FakeWebView : public runtime::WebView {
  public:
    std::string m_label = "main";
    std::string m_window_label = "main";
    std::string m_origin = "tessaryn://localhost";
    std::optional<std::string> uri = "tessaryn://localhost";  // nullopt: a load under way
    std::vector<std::string> loads;
    std::vector<std::string> scripts;
    bool maximized = false;
    int toggles = 0;

    const std::string& label() const override { return m_label; }
    const std::string& window_label() const override { return m_window_label; }
    const std::string& origin() const override { return m_origin; }
    std::optional<std::string> committed_page_uri() const override { return uri; }
    void load_uri(const std::string& target) override { loads.push_back(target); }
    void evaluate_script(const std::string& script) override { scripts.push_back(script); }

    std::string window_title() const override { return "Tessaryn"; }
    runtime::Size inner_size() const override { return {2560, 1440}; }
    runtime::Size outer_size() const override { return {2560, 1500}; }
    // The window's frame lies wholly above its content: 10 + 60 = 70 here, and 1440 + 60 = 1500 in
    // outer_size.
    runtime::Position inner_position() const override { return {10, 70}; }
    runtime::Position outer_position() const override { return {10, 10}; }
    double scale_factor() const override { return 2.0; }
    bool is_maximized() const override { return maximized; }
    bool is_minimized() const override { return false; }
    bool is_fullscreen() const override { return false; }
    bool is_focused() const override { return true; }
    bool is_visible() const override { return true; }
    bool is_decorated() const override { return true; }
    bool is_resizable() const override { return true; }
    std::string theme() const override { return "dark"; }
    void toggle_maximize() override {
        maximized = !maximized;
        // Two toggles put the flag back where it began; the count still tells them from none.
        ++toggles;
    }

    std::vector<runtime::Monitor> monitors() const override {
        return {left_monitor(), right_monitor()};
    }
    // Differs from the primary monitor, so code that mixes the two up gives another answer.
    std::optional<runtime::Monitor> current_monitor() const override { return right_monitor(); }
    std::optional<runtime::Monitor> primary_monitor() const override { return left_monitor(); }
    std::optional<runtime::Monitor> monitor_from_point(double x, double /*y*/) const override {
        // The border belongs to the right monitor: 3839 gives the left one, 3840 the right. A
        // point off both screens still gets a monitor, never nullopt.
        return x < 3840 ? left_monitor() : right_monitor();
    }
    std::optional<runtime::Position> cursor_position() const override {
        return runtime::Position{100, 200};
    }

    static runtime::Monitor left_monitor() {
        // The last two pairs are the screen less its top 60 rows: 2160 - 60 = 2100, starting at y
        // 60.
        return {"Left", {3840, 2160}, {0, 0}, 2.0, {3840, 2100}, {0, 60}};
    }
    static runtime::Monitor right_monitor() {
        return {"Right", {1920, 1080}, {3840, 0}, 1.0, {1920, 1080}, {3840, 0}};
    }
};

}  // namespace tessaryn::bridge::testing
