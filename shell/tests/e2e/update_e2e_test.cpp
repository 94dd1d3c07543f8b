// The update check as a user meets it: one record in the log (standard output and Tessaryn.log)
// for each answer of the update endpoint, the request the endpoint receives, and a check that
// never answers, which must hold up neither the window nor the start page nor the close.
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "config/config.h"
#include "harness/page_driver.h"
#include "harness/tessaryn_test.h"
#include "support/print_to.h"

namespace tessaryn::e2e {
namespace {

// One log line, split into its parts.
struct Record {
    std::string target;
    std::string level;
    std::string message;

    bool operator==(const Record&) const = default;
};

// Long messages are cut in failure reports, which would otherwise run to hundreds of kilobytes.
void PrintTo(const Record& record, std::ostream* out) {
    constexpr std::size_t shown = 300;
    *out << "[" << record.target << "][" << record.level << "] " << record.message.substr(0, shown);
    if (record.message.size() > shown) {
        *out << "[… " << record.message.size() << " bytes in all]";
    }
}

// The record a log line begins, if it begins one. The pattern sees only the line's head: the
// library's matcher recurses per character and would exhaust the stack on a long message.
std::optional<Record> record_of(const std::string& line) {
    static const std::regex head(
        R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[([^\]]*)\]\[(ERROR|WARN|INFO|DEBUG|TRACE)\])");
    const auto head_end = line.find("] ");
    std::smatch parts;
    const std::string line_head = line.substr(0, head_end == std::string::npos ? 0 : head_end + 1);
    if (head_end == std::string::npos || !std::regex_match(line_head, parts, head)) {
        return std::nullopt;
    }
    return Record{parts[1], parts[2], line.substr(head_end + 2)};
}

// The records of a log text, in order; lines that do not begin a record are left out.
std::vector<Record> records(std::string_view text) {
    std::vector<Record> found;
    for (const std::string& line : complete_lines(text)) {
        if (auto record = record_of(line)) {
            found.push_back(std::move(*record));
        }
    }
    return found;
}

// Every line of a log text that is not a record of this run: a continuation of a message that
// spans lines, or a record dated before the run.
std::vector<std::string> lines_that_are_not_records(std::string_view text) {
    std::vector<std::string> found;
    for (const std::string& line : complete_lines(text)) {
        if (!record_of(line) || line.starts_with("[2020-01-01]")) {
            found.push_back(line);
        }
    }
    return found;
}

const std::string program_target = "tessaryn_lib";

bool is_outcome(const Record& record) {
    static constexpr std::string_view outcome_starts[] = {
        "güncelleme var: ", "güncelleme yok",
        "güncelleme denetimi başarısız: ", "güncelleme eklentisi kurulamadı: "};
    return record.target == program_target &&
           std::ranges::any_of(outcome_starts, [&](std::string_view start) {
               return record.message.starts_with(start);
           });
}

std::vector<Record> outcome_records(const std::vector<Record>& all) {
    std::vector<Record> found;
    std::ranges::copy_if(all, std::back_inserter(found), is_outcome);
    return found;
}

// The records of the update query itself: every record outside the program's own target that
// speaks of the update endpoint's exchange. Their target is the query component's own choice.
std::vector<Record> query_records(const std::vector<Record>& all) {
    static constexpr std::string_view query_starts[] = {
        "checking for updates ",
        "failed to check for updates: ",
        "update endpoint did not respond with a successful status code",
        "update endpoint returned 204 No Content",
        "update response: ",
        "failed to deserialize update response: ",
        "parsed release response ",
        "Searching for updater target '"};
    std::vector<Record> found;
    std::ranges::copy_if(all, std::back_inserter(found), [](const Record& record) {
        return record.target != program_target &&
               std::ranges::any_of(query_starts, [&](std::string_view start) {
                   return record.message.starts_with(start);
               });
    });
    return found;
}

// Level and message of the query's records, without the parts its developer may reword.
struct QueryRecord {
    std::string level;
    std::string message;  // exact, or a prefix when it ends in "…"

    bool matches(const Record& record) const {
        static constexpr std::string_view any_rest = "…";
        if (record.level != level) {
            return false;
        }
        if (message.ends_with(any_rest)) {
            return record.message.starts_with(message.substr(0, message.size() - any_rest.size()));
        }
        return record.message == message;
    }
};

// True when `wanted` appear in `seen` in this order (other records may lie between them).
bool in_order(const std::vector<QueryRecord>& wanted, const std::vector<Record>& seen) {
    auto next = seen.begin();
    for (const QueryRecord& record : wanted) {
        next = std::ranges::find_if(
            next, seen.end(), [&](const Record& candidate) { return record.matches(candidate); });
        if (next == seen.end()) {
            return false;
        }
        ++next;
    }
    return true;
}

std::string describe_records(const std::vector<Record>& all) {
    std::string text;
    for (const Record& record : all) {
        std::ostringstream line;
        PrintTo(record, &line);
        text += "\n  " + line.str();
    }
    return text.empty() ? " none" : text;
}

// What the endpoint receives from this build: version 0.1.0 on 64-bit x86 Linux.
const std::string update_request_target =
    "/api/app/tessaryn-update?current_version=0.1.0&target=linux&arch=x86_64";

std::string update_request_url() {
    return "https://" + std::string(config::site_app_host) + update_request_target;
}

RequestMatcher update_request() {
    return request_to(test_hosts().site_app_host, update_endpoint_path());
}

// The platform keys this build tries, in order: with its installer kind first when it has one.
std::vector<std::string> platform_keys() {
    std::vector<std::string> keys;
    if (!config::bundle_type.empty()) {
        keys.push_back("linux-x86_64-" + std::string(config::bundle_type));
    }
    keys.emplace_back("linux-x86_64");
    return keys;
}

// Release 1.4.0 with an entry for "linux-x86_64" only, so that every key is tried.
SiteResponse release_1_4_0() {
    const std::string downloads = "https://" + std::string(config::site_app_host) + "/downloads/";
    return {200,
            "application/json",
            R"({"version":"1.4.0","notes":"Yeni bölümler","pub_date":"2024-05-01T12:00:00Z",)"
            R"("platforms":{"linux-x86_64":{"url":")" +
                downloads +
                R"(tessaryn_1.4.0_amd64.AppImage","signature":"c2lnbmF0dXJl"},)"
                R"("windows-x86_64":{"url":")" +
                downloads + R"(tessaryn_1.4.0_x64-setup.exe","signature":"c2lnbmF0dXJl"}}})",
            {}};
}

std::vector<QueryRecord> records_of_release_1_4_0() {
    std::vector<QueryRecord> wanted{{"DEBUG", "checking for updates " + update_request_url()},
                                    {"DEBUG", "update response: …"},
                                    {"DEBUG", "parsed release response …"}};
    for (const std::string& key : platform_keys()) {
        wanted.push_back({"DEBUG", "Searching for updater target '" + key + "' in release data"});
    }
    return wanted;
}

struct OutcomeCase {
    const char* name;
    std::optional<SiteResponse> answer;  // nullopt: nothing listens, the site is down
    Record outcome;
    std::vector<QueryRecord> query_records;  // written before the outcome, in this order
};

using test::PrintTo;

class UpdateOutcome : public TessarynTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(UpdateOutcome, OneRecordOnStandardOutputAndInTheLogFile) {
    const OutcomeCase& row = GetParam();
    if (row.answer) {
        site().serve(update_endpoint_path(), *row.answer);
    } else {
        site().stop();
    }
    auto app = start_tessaryn();
    ASSERT_TRUE(app) << app.error();
    auto window = wait_for_main_window(*app);
    ASSERT_TRUE(window) << window.error();
    auto line = wait_for_log_line(row.outcome.message, site_timeout);
    ASSERT_TRUE(line) << line.error();
    // The query ran in a helper process: none of its TLS stack stays in the program's (GnuTLS
    // is the engine's own, for the site's certificates).
    const std::string maps = read_file("/proc/" + std::to_string(app->pid()) + "/maps");
    for (const char* library : {"libcurl", "libssl", "libcrypto", "libldap", "libssh2"}) {
        EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped";
    }
    close_and_expect_clean_exit(*window, *app);

    const std::string file_text = read_log();
    const std::string stdout_text = app->read_stdout();
    const auto in_file = records(file_text);
    const auto on_stdout = records(stdout_text);
    for (const auto& [output, text, seen] :
         {std::tuple{"the log file", &file_text, &in_file},
          std::tuple{"standard output", &stdout_text, &on_stdout}}) {
        EXPECT_EQ(outcome_records(*seen), std::vector<Record>{row.outcome})
            << "in " << output << ":" << describe_records(*seen);
        EXPECT_EQ(lines_that_are_not_records(*text), std::vector<std::string>{}) << "in " << output;
        // The query writes its records before the check writes the outcome.
        const auto outcome = std::ranges::find(*seen, row.outcome);
        const std::vector<Record> before(seen->begin(), outcome);
        EXPECT_TRUE(in_order(row.query_records, query_records(before)))
            << "in " << output << ", the query's records before the outcome:"
            << describe_records(query_records(before));
    }

    const auto asked = site().requests_matching(update_request());
    if (!row.answer) {
        EXPECT_TRUE(asked.empty());
        return;
    }
    ASSERT_EQ(asked.size(), 1u) << "the update check asks once and never again";
    const SiteRequest& request = asked.front();
    EXPECT_EQ(request.scheme, "https");
    EXPECT_EQ(request.port, 443);
    EXPECT_EQ(request.target, update_request_target);
    EXPECT_EQ(request.header("Accept"), "application/json");
    static const std::regex product_token(
        R"([!#$%&'*+.^_`|~0-9A-Za-z-]+/[!#$%&'*+.^_`|~0-9A-Za-z-]+)");
    EXPECT_TRUE(std::regex_match(request.header("User-Agent"), product_token))
        << "User-Agent: \"" << request.header("User-Agent") << "\"";
    EXPECT_FALSE(request.has_header("Cookie"));
    EXPECT_TRUE(request.body.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UpdateOutcome,
    ::testing::Values(
        OutcomeCase{"NewerReleaseForThisPlatform",
                    release_1_4_0(),
                    {program_target, "INFO", "güncelleme var: 1.4.0"},
                    records_of_release_1_4_0()},
        OutcomeCase{"NoContent",
                    SiteResponse{204, "application/json", "", {}},
                    {program_target, "INFO", "güncelleme yok"},
                    {{"DEBUG", "checking for updates " + update_request_url()},
                     {"DEBUG", "update endpoint returned 204 No Content"}}},
        OutcomeCase{"ServerError",
                    SiteResponse{500, "text/plain; charset=utf-8", "iç hata", {}},
                    {program_target, "WARN",
                     "güncelleme denetimi başarısız: Could not fetch a valid release JSON from the "
                     "remote"},
                    {{"DEBUG", "checking for updates " + update_request_url()},
                     {"ERROR", "update endpoint did not respond with a successful status code"}}},
        // A platform key that would be a record of its own, were it written as it came.
        OutcomeCase{"ForgedRecordInAKey",
                    SiteResponse{200,
                                 "application/json",
                                 R"({"version":"1.4.0","platforms":{"x\n[2020-01-01][00:00:00])"
                                 R"([tessaryn_lib][INFO] güncelleme var: 9.9.9\n":{}}})",
                                 {}},
                    {program_target, "WARN",
                     "güncelleme denetimi başarısız: missing field `url` in `platforms.x\\n"
                     "[2020-01-01][00:00:00][tessaryn_lib][INFO] güncelleme var: 9.9.9\\n`"},
                    {{"DEBUG", "checking for updates " + update_request_url()},
                     {"DEBUG", "update response: …"},
                     {"ERROR",
                      "failed to deserialize update response: missing field `url` in "
                      "`platforms.x\\n[2020-01-01]…"}}},
        OutcomeCase{"Unreachable",
                    std::nullopt,
                    {program_target, "WARN",
                     "güncelleme denetimi başarısız: error sending request for url (" +
                         update_request_url() + ")"},
                    {{"DEBUG", "checking for updates " + update_request_url()},
                     {"ERROR", "failed to check for updates: error sending request for url (" +
                                   update_request_url() + ")"}}}),
    [](const auto& row) { return std::string(row.param.name); });

class UpdateCheck : public TessarynTest {};

TEST_F(UpdateCheck, StalledEndpointHoldsUpNeitherTheWindowNorTheStartPageNorTheClose) {
    // The endpoint accepts the request and never answers while the program runs.
    site().stall(update_endpoint_path());
    auto app = start_tessaryn();
    ASSERT_TRUE(app) << app.error();
    auto pending = site().wait_for_request(update_request(), site_timeout);
    ASSERT_TRUE(pending) << pending.error();
    EXPECT_EQ(pending->target, update_request_target);

    auto window = wait_for_main_window(*app);
    ASSERT_TRUE(window) << window.error();
    auto visit = site().wait_for_request(request_to(test_hosts().site_app_host, "/"), site_timeout);
    ASSERT_TRUE(visit) << visit.error() << "\nthe start page did not move on to the site";
    // The site's page is on the screen: the middle of the window shows its colour.
    const auto site_colour = hex_colour(Site::default_page_colour);
    ASSERT_TRUE(site_colour);
    auto shown = wait_for_colour(*window, window->width / 2, window->height / 2, *site_colour,
                                 "site-page", site_timeout);
    EXPECT_TRUE(shown) << shown.error();
    EXPECT_TRUE(outcome_records(records(read_log())).empty())
        << "the check ended although its request is still unanswered";

    close_and_expect_clean_exit(*window, *app);
    for (const auto& [output, seen] : {std::pair{"the log file", records(read_log())},
                                       std::pair{"standard output", records(app->read_stdout())}}) {
        EXPECT_TRUE(outcome_records(seen).empty())
            << "in " << output << ":" << describe_records(seen);
        EXPECT_EQ(query_records(seen).size(), 1u)
            << "only \"checking for updates\" is expected in " << output << ":"
            << describe_records(query_records(seen));
    }
    EXPECT_EQ(site().requests_matching(update_request()).size(), 1u);
}

// Neither a long address in a navigation record nor the DEBUG rendering of a large answer can
// fill the log file on its own, so the records written before them stay in it.
TEST_F(UpdateCheck, LongOutsideTextsLeaveTheEarlierRecordsInTheFile) {
    const std::string notes(100 * 1024, 'n');
    site().serve(update_endpoint_path(),
                 SiteResponse{200,
                              "application/json",
                              R"({"version":"1.4.0","notes":")" + notes + R"(","url":"https://)" +
                                  std::string(config::site_app_host) + R"(/d","signature":"s"})",
                              {}});
    const std::string long_url =
        "https://" + test_hosts().outside + "/long?q=" + std::string(140 * 1024, 'q');
    PageDriver driver(site());
    site().serve("/", driver_page("Long address", "#405060", link("long", long_url)));

    auto app = start_tessaryn();
    ASSERT_TRUE(app) << app.error();
    auto window = wait_for_main_window(*app);
    ASSERT_TRUE(window) << window.error();
    auto outcome = wait_for_log_line("güncelleme var: 1.4.0", site_timeout);
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_TRUE(driver.wait_for_pages(1, site_timeout));
    ASSERT_TRUE(driver.send("click long"));
    const std::string refused = "gezinme engellendi, sistem tarayıcısına veriliyor: ";
    auto navigation = wait_for_log_line(refused, site_timeout);
    ASSERT_TRUE(navigation) << navigation.error();
    ASSERT_TRUE(driver.send("stay")) << "the window left the site's page";
    close_and_expect_clean_exit(*window, *app);

    // The file was never started afresh: it holds every record of the run, the first ones too.
    const auto in_file = records(read_log());
    // Records made at the same moment on two threads may reach the outputs in either order.
    const auto in_any_order = [](std::vector<Record> all) {
        std::ranges::sort(all, {}, [](const Record& record) {
            return std::tie(record.target, record.level, record.message);
        });
        return all;
    };
    EXPECT_EQ(in_any_order(in_file), in_any_order(records(app->read_stdout())));
    ASSERT_FALSE(in_file.empty());
    const Record shortened_navigation{
        program_target, "WARN",
        refused + long_url.substr(0, 4096) + "… (" + std::to_string(long_url.size()) + " bytes)"};
    EXPECT_EQ(std::ranges::count(in_file, shortened_navigation), 1) << describe_records(in_file);
    const auto answer = std::ranges::find_if(in_file, [](const Record& record) {
        return record.message.starts_with("update response: ");
    });
    ASSERT_NE(answer, in_file.end());
    EXPECT_TRUE(answer->message.ends_with(" bytes)")) << answer->message.substr(0, 200);
    EXPECT_LT(answer->message.size(), 4200u);
    EXPECT_TRUE(std::ranges::any_of(in_file, [](const Record& record) {
        return record.message.starts_with("checking for updates ");
    })) << "the records before the long ones are gone";
}

// The check starts once the start page's first load has ended, whether it ends by loading or
// by the page's web process going away. An image that the site holds back keeps that load open.
enum class LoadEnd { ImageArrives, WebProcessKilled };

struct MomentCase {
    const char* name;
    LoadEnd end;
};

class UpdateCheckMoment : public TessarynTest, public ::testing::WithParamInterface<MomentCase> {};

TEST_P(UpdateCheckMoment, StartsOnceAfterTheStartPagesFirstLoad) {
    if (!page_hook_built()) {
        return;
    }
    const std::string held_path = "/held-image";
    site().stall(held_path);
    site().stall("/api/ping");  // the start page stays
    const auto script = artifacts() / "held-image.js";
    ASSERT_TRUE(write_file(script,
                           "if (location.protocol !== 'https:') {\n"
                           "  const image = document.createElement('img');\n"
                           "  image.src = 'https://" +
                               test_hosts().site_app_host + held_path +
                               "';\n"
                               "  document.body.appendChild(image);\n"
                               "}\n"));
    auto app = start_tessaryn(page_hook_environment(script));
    ASSERT_TRUE(app) << app.error();
    auto window = wait_for_main_window(*app);
    ASSERT_TRUE(window) << window.error();
    auto held =
        site().wait_for_request(request_to(test_hosts().site_app_host, held_path), site_timeout);
    ASSERT_TRUE(held) << held.error();
    // The page is drawn and probing (its script ran), but its load has not ended: no check yet.
    auto probe =
        site().wait_for_request(request_to(test_hosts().site_app_host, "/api/ping"), site_timeout);
    ASSERT_TRUE(probe) << probe.error();
    auto drawn = wait_for_colour(*window, 5, 5, Rgb{0, 0, 0}, "start-page", site_timeout);
    EXPECT_TRUE(drawn) << drawn.error();
    EXPECT_FALSE(site().wait_for_request(update_request(), 6s))
        << "the update check started before the start page's first load ended";

    if (GetParam().end == LoadEnd::ImageArrives) {
        site().release(held_path);
    } else {
        const std::vector<pid_t> killed = web_processes(*app);
        ASSERT_FALSE(killed.empty()) << "no WebKitWebProcess below tessaryn";
        for (const pid_t pid : killed) {
            ASSERT_EQ(::kill(pid, SIGKILL), 0) << std::strerror(errno);
        }
    }
    auto asked = site().wait_for_request(update_request(), site_timeout);
    ASSERT_TRUE(asked) << asked.error();
    auto outcome = wait_for_log_line("güncelleme yok", site_timeout);
    ASSERT_TRUE(outcome) << outcome.error();
    close_and_expect_clean_exit(*window, *app);
    EXPECT_EQ(site().requests_matching(update_request()).size(), 1u);
    EXPECT_EQ(outcome_records(records(read_log())).size(), 1u) << read_log();
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateCheckMoment,
                         ::testing::Values(MomentCase{"ImageArrives", LoadEnd::ImageArrives},
                                           MomentCase{"WebProcessKilled",
                                                      LoadEnd::WebProcessKilled}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tessaryn::e2e
