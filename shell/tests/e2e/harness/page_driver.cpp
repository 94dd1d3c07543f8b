#include "page_driver.h"

#include <utility>

namespace tessaryn::e2e {

namespace {

// Asks the site for commands until one navigates the page away. Every load of a page has an id
// of its own, so the test can tell a new page from the old one. Commands: "click ID" clicks an
// element and goes on asking; "follow ID" clicks it and stops (the page is expected to go);
// "reload"; "stay" does nothing.
constexpr std::string_view driver_script = R"js(
(function () {
  const page = Date.now().toString(36) + Math.random().toString(36).slice(2);
  function perform(command) {
    const space = command.indexOf(' ');
    const verb = space < 0 ? command : command.slice(0, space);
    const argument = space < 0 ? '' : command.slice(space + 1);
    if (verb === 'click' || verb === 'follow') {
      document.getElementById(argument).click();
      return verb === 'click';
    }
    if (verb === 'reload') {
      location.reload();
      return false;
    }
    return true;
  }
  // Each command comes as "NUMBER COMMAND"; every request says which one the page performed
  // last, so that the site can hand out again what a cancelled request never brought.
  async function take_commands() {
    let done = 0;
    for (;;) {
      let text = '';
      try {
        const answer = await fetch('/next?page=' + page + '&done=' + done, { cache: 'no-store' });
        text = await answer.text();
      } catch (error) {
        await new Promise(function (resolve) { setTimeout(resolve, 100); });
        continue;
      }
      const space = text.indexOf(' ');
      const number = Number(text.slice(0, space));
      if (space < 0 || number <= done) {
        continue;
      }
      done = number;
      if (!perform(text.slice(space + 1))) {
        return;
      }
    }
  }
  take_commands();
})();
)js";

// Tells the site that something happened in the page: GET /report?event=NAME.
constexpr std::string_view report_script = R"js(
function report(event) {
  fetch('/report?event=' + encodeURIComponent(event), { cache: 'no-store' });
}
)js";

}  // namespace

int block_top(int row) {
    return 40 + row * 120;
}

std::string block_style(int row) {
    return "style=\"top:" + std::to_string(block_top(row)) + "px\"";
}

SiteResponse driver_page(std::string_view title, std::string_view colour, std::string_view body) {
    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>";
    html += title;
    html += "</title><style>html,body{margin:0;height:100%;background:";
    html += colour;
    html += "}.block{position:fixed;left:" + std::to_string(block_left) +
            "px;width:" + std::to_string(block_width) +
            "px;height:" + std::to_string(block_height) +
            "px;display:block;margin:0;padding:0;border:0;background:#f0c040;font:20px sans-serif}"
            "</style><script>";
    html += report_script;
    html += "</script></head><body>\n";
    html += body;
    html += "\n<script>";
    html += driver_script;
    html += "</script></body></html>\n";
    return {200, "text/html; charset=utf-8", std::move(html), {{"Cache-Control", "no-store"}}};
}

std::string link(std::string_view id, std::string_view href, std::string_view extra) {
    std::string html = "<a id=\"";
    html.append(id).append("\" href=\"").append(href).append("\"");
    if (!extra.empty()) {
        html.append(" ").append(extra);
    }
    html.append(">").append(id).append("</a>\n");
    return html;
}

std::string query_value(std::string_view target, std::string_view name) {
    const auto query = target.find('?');
    if (query == std::string_view::npos) {
        return {};
    }
    const std::string key = std::string(name) + "=";
    for (std::size_t start = query + 1; start < target.size();) {
        auto end = target.find('&', start);
        if (end == std::string_view::npos) {
            end = target.size();
        }
        const std::string_view pair = target.substr(start, end - start);
        if (pair.starts_with(key)) {
            return std::string(pair.substr(key.size()));
        }
        start = end + 1;
    }
    return {};
}

}  // namespace tessaryn::e2e
