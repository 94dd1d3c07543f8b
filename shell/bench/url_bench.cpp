// The URL parser on a realistic mix of navigation targets, with GLib's g_uri_parse on the same
// inputs as a peer, the predicate calls of one navigation decision, and whole decisions as the
// window makes them (parse, then decide). Prints our parse time and our decision time as ratios
// of GLib's parse time at the end.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/config.h"
#include "lib/navigation_decision.h"
#include "navigation/url_predicates.h"
#include "runtime/web_view.h"
#include "url/url.h"

namespace {

using tessaryn::config::app_scheme;
using tessaryn::config::site_app_host;
using tessaryn::config::site_domain;

std::string join(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts) {
        text += part;
    }
    return text;
}

// What the main window navigates to: the site's pages and API with paths and queries, outside
// links, app-local pages, and data:, mailto: and about: URLs.
const std::vector<std::string>& mix() {
    static const std::vector<std::string> urls = {
        join({"https://", site_app_host, "/"}),
        join({"https://", site_app_host, "/games/42/lobby?mode=ranked&region=eu"}),
        join({"https://", site_app_host, "/api/ping"}),
        join({"https://", site_app_host, "/play/room/9f86d081884c7d65?invite=a1b2c3#seat-3"}),
        join({"https://cdn.", site_domain, "/assets/app.3f2a1c9e.js"}),
        join({"https://", site_domain, "/news/2024/launch?utm_source=app&utm_medium=shell"}),
        join({"https://www.", site_domain, "/profile/settings#privacy"}),
        "https://www.example.com/",
        "http://docs.example.org/guide/intro.html#getting-started",
        "https://github.com/example/project/issues?q=is%3Aopen+label%3Abug",
        "https://accounts.example.net:8443/oauth/authorize?client_id=abc&redirect_uri=x",
        "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42s",
        join({app_scheme, "://localhost/index.html"}),
        join({app_scheme, "://localhost/favicon.svg"}),
        join({"https://", app_scheme, ".localhost/"}),
        "data:text/html,%3Ch1%3Ehello%3C%2Fh1%3E",
        "mailto:support@example.com?subject=Hata%20bildirimi",
        "about:blank",
    };
    return urls;
}

void parse_mix(benchmark::State& state) {
    const auto& urls = mix();
    for (auto _ : state) {
        for (const std::string& text : urls) {
            auto url = tessaryn::url::parse(text);
            benchmark::DoNotOptimize(url);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls.size()));
}
BENCHMARK(parse_mix);

void glib_parse_mix(benchmark::State& state) {
    const auto& urls = mix();
    for (auto _ : state) {
        for (const std::string& text : urls) {
            GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
            benchmark::DoNotOptimize(uri);
            if (uri != nullptr) {
                g_uri_unref(uri);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls.size()));
}
BENCHMARK(glib_parse_mix);

// One navigation decision's predicate calls per URL: gezinme_serbest_mi, and dis_adres_mi for a
// URL it refuses.
void decision_predicates_mix(benchmark::State& state) {
    const auto& urls = mix();
    for (auto _ : state) {
        for (const std::string& text : urls) {
            bool allowed = tessaryn::gezinme_serbest_mi(text);
            if (!allowed) {
                benchmark::DoNotOptimize(tessaryn::dis_adres_mi(text));
            }
            benchmark::DoNotOptimize(allowed);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls.size()));
}
BENCHMARK(decision_predicates_mix);

// One whole navigation decision per URL, as the window's "decide-policy" handler makes it: parse
// the engine's text, then gezinme_karari with a stand-in for the system browser (no process
// is started). Refusals log at WARN, which is off here: no log facility is installed.
void navigation_decision_mix(benchmark::State& state) {
    const auto& urls = mix();
    const tessaryn::HandOff stand_in =
        [](std::string_view) -> std::expected<void, std::error_code> { return {}; };
    for (auto _ : state) {
        for (const std::string& text : urls) {
            const auto parsed = tessaryn::url::parse(text);
            const tessaryn::runtime::NavigationTarget target{text, parsed ? &*parsed : nullptr};
            benchmark::DoNotOptimize(tessaryn::gezinme_karari(target, stand_in));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls.size()));
}
BENCHMARK(navigation_decision_mix);

// Keeps each run's time per iteration so that the two parsers can be compared at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) {
                continue;
            }
            // CPU time: on a shared machine wall time also counts other processes' turns.
            const double per_iteration = run.GetAdjustedCPUTime();
            if (run.benchmark_name() == "parse_mix") {
                m_ours = per_iteration;
            } else if (run.benchmark_name() == "glib_parse_mix") {
                m_glib = per_iteration;
            } else if (run.benchmark_name() == "navigation_decision_mix") {
                m_decision = per_iteration;
            }
        }
    }

    void print_ratio() const {
        if (m_ours > 0 && m_glib > 0) {
            std::printf("parse CPU time ratio (ours / g_uri_parse) on %zu URLs: %.2f\n",
                        mix().size(), m_ours / m_glib);
        }
        if (m_decision > 0 && m_glib > 0) {
            std::printf(
                "decision CPU time ratio (parse + decide / g_uri_parse) on %zu URLs: %.2f\n",
                mix().size(), m_decision / m_glib);
        }
    }

  private:
    double m_ours = 0;
    double m_glib = 0;
    double m_decision = 0;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratio();
    benchmark::Shutdown();
    return 0;
}
