// The four navigation predicates on arbitrary text: each answers, and each answer agrees with
// what a fresh parse of the same text says about its scheme and host. Answers for a URL's
// serialisation agree with those for the text it came from, apart from the "about:blank"
// literal, which is compared before parsing; the forms on the parsed URL (the navigation
// decision's) agree with the text forms on the serialisation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/config.h"
#include "navigation/url_predicates.h"
#include "url/url.h"

namespace {

using namespace tessaryn;

struct Answers {
    bool ic = false;
    bool dis = false;
    bool alan = false;
    bool serbest = false;

    bool operator==(const Answers&) const = default;
};

Answers ask(std::string_view text) {
    return {ic_adres_mi(text), dis_adres_mi(text), alan_adi_izinli(text), gezinme_serbest_mi(text)};
}

Answers ask(const url::Url& url) {
    return {ic_adres_mi(url), dis_adres_mi(url), alan_adi_izinli(url), gezinme_serbest_mi(url)};
}

bool equals_or_below(std::string_view host, std::string_view name) {
    return host == name || (host.size() > name.size() && host.ends_with(name) &&
                            host[host.size() - name.size() - 1] == '.');
}

// The answers worked out from the parse alone, the way the rules are written: the origin text
// "scheme://host" against the three app-local forms, the host against the service's names.
Answers expected_for(std::string_view text) {
    Answers answers;
    const auto url = url::parse(text);
    if (url) {
        const std::string scheme(url->scheme());
        const std::string origin_text = scheme + "://" + std::string(url->hostname());
        const std::string app = std::string(config::app_scheme);
        answers.ic = origin_text == app + "://localhost" ||
                     origin_text == "http://" + app + ".localhost" ||
                     origin_text == "https://" + app + ".localhost";
        answers.dis = scheme == "http" || scheme == "https";
        answers.alan =
            url->has_host() && (equals_or_below(url->hostname(), config::site_app_host) ||
                                equals_or_below(url->hostname(), config::site_domain));
    }
    answers.ic = answers.ic || text == "about:blank";
    answers.serbest = answers.ic || answers.alan;
    return answers;
}

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Answers answers = ask(text);
    check(answers == expected_for(text));

    const auto url = url::parse(text);
    if (url) {
        check(ask(*url) == ask(url->href()));
    }
    if (url && text != "about:blank" && url->href() != "about:blank") {
        check(ask(url->href()) == answers);
    }
    return 0;
}
