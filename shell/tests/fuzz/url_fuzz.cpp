// The URL parser on arbitrary bytes: no crash, no sanitizer report, and every URL that parses
// serialises to a text that parses back to the same URL. The first byte picks a base URL, so
// that relative resolution is reached too.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string_view>

#include "navigation/url_predicates.h"
#include "url/url.h"

namespace {

using tessaryn::url::Url;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

const Url* pick_base(std::uint8_t selector) {
    static const std::string_view texts[] = {
        "http://user:pass@example.com:8080/a/b/c?q=1#f",
        "file:///C:/dir/file.txt",
        "file://host/share/x",
        "sc://host/p/q",
        "web+demo:/.//not-a-host/",
        "mailto:someone@example.com",
        "https://[::1]/x",
    };
    static const auto bases = [] {
        std::array<std::optional<Url>, std::size(texts)> parsed;
        for (std::size_t i = 0; i < std::size(texts); ++i) {
            parsed[i] = *tessaryn::url::parse(texts[i]);
        }
        return parsed;
    }();
    // One value in eight means no base at all.
    const std::size_t index = selector % (std::size(texts) + 1);
    return index < std::size(texts) ? &*bases[index] : nullptr;
}

void check_round_trip(const Url& url) {
    const auto again = tessaryn::url::parse(url.href());
    check(again.has_value());
    check(again->href() == url.href());
    check(again->protocol() == url.protocol());
    check(again->username() == url.username());
    check(again->password() == url.password());
    check(again->host() == url.host());
    check(again->has_host() == url.has_host());
    check(again->port_number() == url.port_number());
    check(again->pathname() == url.pathname());
    check(again->search() == url.search());
    check(again->hash() == url.hash());
    check(again->origin() == url.origin());
    check(again->has_opaque_path() == url.has_opaque_path());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const Url* base = pick_base(data[0]);
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    if (const auto url = tessaryn::url::parse(input, base)) {
        check_round_trip(*url);
    }
    // The predicates must answer (true or false) for anything.
    (void)tessaryn::gezinme_serbest_mi(input);
    (void)tessaryn::dis_adres_mi(input);
    return 0;
}
