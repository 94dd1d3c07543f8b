/*
 * Decides from the configured site domain whether the demo applies, and fills a site with its
 * fixed answers. `serve_demo` reads the game, then registers it with the probe's reply and the
 * update answer, which `release_answer` builds from the version `newer_version` derives. Failures
 * come back as text for the caller to report.
 */
#include "demo_service.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "config/config.h"

namespace tessaryn::demo {

namespace {

constexpr std::string_view reserved_domain = "example";

std::expected<std::string, std::string> read_game(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The iterators read the stream's buffer directly and do not set its eof bit, so a file that
    // failed to open is what shows here; an empty one gets the next message.
    if (!in.good() && !in.eof()) {
        return std::unexpected("cannot read the demo game " + path.string());
    }
    if (text.empty()) {
        return std::unexpected("the demo game " + path.string() + " is missing or empty");
    }
    return text;
}

// "12" -> 12; nothing for an empty text, other characters or an overflow.
std::optional<unsigned> number(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

bool is_reserved_example_domain(std::string_view domain) {
    // The character before the suffix must be a dot: "a.example" has one at 9 - 7 - 1 = 1 and
    // passes, while "myexample" has "y" there and fails. The size test keeps that index from
    // wrapping below zero.
    return domain == reserved_domain ||
           (domain.size() > reserved_domain.size() && domain.ends_with(reserved_domain) &&
            domain[domain.size() - reserved_domain.size() - 1] == '.');
}

// When this is false, main executes the program directly, without a world or a site.
bool demo_applies() {
    return is_reserved_example_domain(config::site_domain);
}

std::vector<std::string> demo_hosts() {
    return {std::string(config::site_app_host), std::string(config::site_domain),
            "www." + std::string(config::site_domain)};
}

std::string newer_version(std::string_view current) {
    const auto first_dot = current.find('.');
    // Without a first dot, npos + 1 wraps to 0 and this search finds nothing either, so the test
    // below covers both cases.
    const auto second_dot = current.find('.', first_dot + 1);
    if (first_dot == std::string_view::npos || second_dot == std::string_view::npos) {
        return std::string(current);
    }
    const auto major = number(current.substr(0, first_dot));
    // For "1.2.3" the dots are at 1 and 3, so this takes one character from index 2, and the
    // result is "1.3.0".
    const auto minor = number(current.substr(first_dot + 1, second_dot - first_dot - 1));
    const auto patch = number(current.substr(second_dot + 1));
    if (!major || !minor || !patch || *minor == std::numeric_limits<unsigned>::max()) {
        return std::string(current);
    }
    return std::to_string(*major) + "." + std::to_string(*minor + 1) + ".0";
}

std::string release_answer(std::string_view version) {
    const std::string release_url = "https://" + std::string(config::site_app_host) +
                                    "/releases/tessaryn-" + std::string(version) + ".tar.gz";
    // nlohmann::json turns a list of pairs that each start with a string into an object, hence the
    // doubled braces around even a single key.
    const nlohmann::json answer = {
        {"version", version},
        {"notes", "Demo sürümü: gerçek bir güncelleme değildir."},
        {"platforms", {{"linux-x86_64", {{"url", release_url}, {"signature", "demo-signature"}}}}},
    };
    return answer.dump();
}

std::expected<void, std::string> serve_demo(stand_in::Site& site,
                                            const std::filesystem::path& game_directory) {
    // Read before the first `serve`, so a failure leaves the site's answers untouched.
    auto game = read_game(game_directory / "index.html");
    if (!game) {
        return std::unexpected(game.error());
    }
    site.serve("/", stand_in::SiteResponse{200, "text/html; charset=utf-8", std::move(*game), {}});
    site.serve("/api/ping", stand_in::SiteResponse{200, "text/plain; charset=utf-8", "ok", {}});
    site.serve(stand_in::update_endpoint_path(),
               stand_in::SiteResponse{
                   200, "application/json", release_answer(newer_version(config::version)), {}});
    return {};
}

}  // namespace tessaryn::demo
