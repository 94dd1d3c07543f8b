// Site pages that take their orders from the test. Each page, once loaded, asks the site for its
// next command (see PageDriver), so every step is a real navigation started inside the page, and
// a page that still asks after a step shows that the window stayed where it was.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "stand_in.h"

namespace tessaryn::e2e {

using namespace std::chrono_literals;

// How long a page gets by default to take a command.
inline constexpr std::chrono::milliseconds page_step_timeout = 20s;

// Clickable blocks (class "block") sit at fixed places of a driver page, so that xdotool can
// hit them: block `row` spans block_left .. block_left + block_width horizontally and
// block_top(row) .. block_top(row) + block_height vertically.
inline constexpr int block_left = 40;
inline constexpr int block_width = 400;
inline constexpr int block_height = 80;

int block_top(int row);
// The style attribute that puts an element of class "block" at row `row`.
std::string block_style(int row);

// A page in one flat colour holding `body`, with the driver script and a report(event)
// function that tells the site: GET /report?event=NAME.
SiteResponse driver_page(std::string_view title, std::string_view colour, std::string_view body);

// <a id="ID" href="HREF" EXTRA>ID</a>
std::string link(std::string_view id, std::string_view href, std::string_view extra = "");

// The value of `name` in the query of a request target, undecoded.
std::string query_value(std::string_view target, std::string_view name);

// Serves "/next": a page's request waits up to a second for a command and then answers it, or
// answers "" (the page asks again). Commands go to the newest page only, so a page that is being
// replaced cannot swallow the command meant for its successor, and to its newest request only.
// A navigation may cancel the request that carried a command after the site answered it: the
// page's next request says which command it performed last, and what it never got goes out
// again.
class PageDriver {
  public:
    explicit PageDriver(Site& site) : m_state(std::make_shared<State>()) {
        // The state outlives this object while the site may still call the handler.
        site.serve("/next", [state = m_state](const SiteRequest& request) {
            return state->answer(
                query_value(request.target, "page"),
                std::strtoull(query_value(request.target, "done").c_str(), nullptr, 10));
        });
    }

    // Waits until the `count`-th page load (counting from 1) asks for commands.
    std::expected<void, std::string> wait_for_pages(std::size_t count,
                                                    std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_state->mutex);
        if (m_state->changed.wait_for(lock, timeout,
                                      [&] { return m_state->pages.size() >= count; })) {
            return {};
        }
        return std::unexpected("expected page load " + std::to_string(count) + " within " +
                               std::to_string(timeout.count()) +
                               " ms; pages seen: " + std::to_string(m_state->pages.size()));
    }

    std::size_t pages() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->pages.size();
    }

    // Gives `command` to the newest page and waits until that page has taken it.
    std::expected<void, std::string> send(std::string command,
                                          std::chrono::milliseconds timeout = page_step_timeout) {
        std::unique_lock lock(m_state->mutex);
        const std::size_t goal = m_state->taken + m_state->commands.size() + 1;
        const std::string text = command;
        m_state->commands.push_back({m_state->next_number++, std::move(command)});
        m_state->changed.notify_all();
        if (m_state->changed.wait_for(lock, timeout, [&] { return m_state->taken >= goal; })) {
            return {};
        }
        m_state->commands.clear();
        return std::unexpected("no page took the command \"" + text + "\" within " +
                               std::to_string(timeout.count()) +
                               " ms; pages seen: " + std::to_string(m_state->pages.size()) +
                               " (the page may have left the window)");
    }

  private:
    struct Command {
        std::size_t number = 0;
        std::string text;
    };

    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> pages;  // in the order of their first request
        std::deque<Command> commands;
        std::vector<Command> handed_out;  // to the newest page, in order
        std::size_t next_number = 1;
        std::size_t taken = 0;
        std::size_t requests = 0;
        std::size_t newest_request = 0;  // of the newest page

        // Puts what was handed out after the command the page performed last back in front of
        // the queue: the request that carried it never reached the page.
        void take_back_unperformed(std::size_t performed) {
            const auto lost = std::ranges::find_if(
                handed_out, [&](const Command& command) { return command.number > performed; });
            taken -= static_cast<std::size_t>(handed_out.end() - lost);
            commands.insert(commands.begin(), lost, handed_out.end());
            handed_out.clear();
        }

        SiteResponse answer(const std::string& page, std::size_t performed) {
            std::unique_lock lock(mutex);
            if (std::ranges::find(pages, page) == pages.end()) {
                pages.push_back(page);
                handed_out.clear();
                changed.notify_all();
            }
            const std::size_t request = ++requests;
            if (pages.back() == page) {
                take_back_unperformed(performed);
                newest_request = request;
            }
            std::string text;
            if (changed.wait_for(lock, 1s, [&] {
                    return !commands.empty() && pages.back() == page && newest_request == request;
                })) {
                Command command = std::move(commands.front());
                commands.pop_front();
                ++taken;
                changed.notify_all();
                text = std::to_string(command.number) + " " + command.text;
                handed_out.push_back(std::move(command));
            }
            return {200, "text/plain; charset=utf-8", text, {{"Cache-Control", "no-store"}}};
        }
    };

    std::shared_ptr<State> m_state;
};

}  // namespace tessaryn::e2e
