/*
 * Runs update queries and whole update checks against a local TLS server, then checks the returned
 * result, the requests that arrived and the records logged. A test fills the base fixture's table
 * of replies by path, prepares a query for its endpoints, runs it and reads the server's request
 * list or the recording sink. SetUp fixes the certificate variables, clears the proxies and
 * installs the sink, so a test that needs another environment or log level changes it afterwards.
 * Fixtures derived from the base run one test body over rows of cases. The certificates are made
 * once and shared.
 */
#include "update/update_query.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "config/config.h"
#include "logging/outside_text.h"
#include "release_bodies.h"
#include "support/files.h"
#include "support/print_to.h"
#include "tls_test_support.h"
#include "update/https_client.h"
#include "update/update_check.h"
#include "update/update_helper.h"

namespace tessaryn::update {
namespace {

using test::PrintTo;
using test::read_file;
using test::write_file;

using logging::Level;
using namespace update::test_support;

// The placeholders are filled in when a query runs. With version 0.1.0 on linux and x86_64 the
// result is request_path below, which the expected errors and records quote in full.
constexpr const char* update_path =
    "/api/app/tessaryn-update?current_version={{current_version}}&target={{target}}&arch={{arch}}";
constexpr const char* request_path =
    "/api/app/tessaryn-update?current_version=0.1.0&target=linux&arch=x86_64";

// Certificates shared by every test of this program, made once.
struct Certificates {
    // Declared first because members are initialised in declaration order: the path below and both
    // authorities are built from directory.path(), and the identities in turn need their authority
    // to exist.
    TempDirectory directory;
    std::filesystem::path empty_cert_dir = directory.path() / "certs";
    TestAuthority trusted{directory.path(), "trusted-ca"};
    TestAuthority stranger{directory.path(), "stranger-ca"};
    // Carries the name updates.test beside the local ones, so that the proxy tests can verify the
    // same server under a host name reached only through a tunnel.
    Identity server = trusted.issue("DNS:localhost,DNS:updates.test,IP:127.0.0.1");
    // Has the right host names but the wrong issuer, while wrong_host_server has the right issuer
    // but another name. Each therefore fails verification for one reason alone.
    Identity untrusted_server = stranger.issue("DNS:localhost,IP:127.0.0.1");
    Identity wrong_host_server = trusted.issue("DNS:elsewhere.test");

    Certificates() { std::filesystem::create_directory(empty_cert_dir); }
};

// Builds the set on the first call and hands out the same const object from then on, so the keys
// and files are not made again for every test. The directory lives until the program exits.
const Certificates& certificates() {
    static const Certificates shared;
    return shared;
}

enum class Delivery { Whole, CutShort };

// The type of the third argument picks the constructor: text is a redirect address, a Delivery
// says how the body is sent. A reply given only status and body has no Location and is delivered
// whole. For example {302, "", "/hop/2"} redirects, while {404, "{}", Delivery::CutShort} breaks
// off.
struct Reply {
    Reply(int status_code, std::string content, std::string redirect_to = {})
        : status(status_code), body(std::move(content)), location(std::move(redirect_to)) {}
    Reply(int status_code, std::string content, Delivery how)
        : status(status_code), body(std::move(content)), delivery(how) {}
    int status;
    std::string body;
    std::string location;  // for redirects
    // CutShort announces a longer body than it sends, then closes the connection.
    Delivery delivery = Delivery::Whole;
};

// Every test gets its own server answering from a table of replies by path, its own log and an
// environment that trusts the test authority and names no proxy.
class UpdateQueryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_environment.set("SSL_CERT_FILE", certificates().trusted.pem_file().string());
        // An existing but empty directory adds no authority, so trust rests on the one PEM file
        // above and not on whatever the machine has installed.
        m_environment.set("SSL_CERT_DIR", certificates().empty_cert_dir.string());
        // Both spellings of each variable go, since either could route requests through a proxy of
        // the machine running the tests, or exempt a host from one that a test sets.
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            m_environment.unset(name);
        }
        // Trace lets the Debug records through as well, which the tests on record order count and
        // compare.
        logging::install(m_sink, Level::Trace);
    }

    // Detaches whichever sink is installed at the end, including one that the test put in place of
    // m_sink, so later logging does not reach this test's records.
    void TearDown() override { logging::install(nullptr, Level::Off); }

    // Sets or replaces the answer for a path. Reply has no default constructor, so m_replies[path]
    // would not compile; insert_or_assign does without one. The lock is the one answer() holds
    // while it reads the table for a request.
    void reply(const std::string& path, Reply answer) {
        std::lock_guard lock(m_mutex);
        m_replies.insert_or_assign(path, std::move(answer));
    }

    std::string endpoint(const std::string& path = update_path) const {
        return m_server.origin() + path;
    }

    // The prepared query for `endpoints`, as an AppImage so that both platform keys are tried.
    static UpdateQuery query_for(const std::vector<std::string>& endpoints) {
        auto query = prepare_update_query(UpdaterSettings{endpoints, ""});
        EXPECT_TRUE(query) << query.error();
        query->bundle_type = "appimage";
        return *query;
    }

    // Keeps only the query's own records; the check's outcome goes to the target tessaryn_lib and
    // is left out here.
    std::vector<Record> query_records() const { return m_sink->records_of(log_target); }

    TlsServer m_server{certificates().server,
                       [this](const httplib::Request& request, httplib::Response& response) {
                           answer(request, response);
                       }};
    std::shared_ptr<RecordingSink> m_sink = std::make_shared<RecordingSink>();
    ScopedEnvironment m_environment;

  private:
    // Looks the reply up by path without the query string, so the entry for
    // /api/app/tessaryn-update answers whatever version, target and arch are sent. A path with no
    // entry gets 404 with no body, which a query treats as a refusal.
    void answer(const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(m_mutex);
        const auto found = m_replies.find(request.path);
        if (found == m_replies.end()) {
            response.status = 404;
            return;
        }
        response.status = found->second.status;
        if (!found->second.location.empty()) {
            response.set_header("Location", found->second.location);
        }
        // A copy, because the content provider below runs after this function has returned and
        // released the lock; it captures its own copy of the text in turn.
        const std::string body = found->second.body;
        if (found->second.delivery == Delivery::CutShort) {
            // Announces 100 bytes more than it writes. For the body "{}" the client is promised
            // 102 bytes, gets 2 and then sees the connection close.
            response.set_content_provider(
                body.size() + 100, "application/json",
                [body](std::size_t, std::size_t, httplib::DataSink& sink) {
                    sink.write(body.data(), body.size());
                    return false;  // abandons the response: the server closes the connection
                });
            return;
        }
        // Whatever the Content-Type, the body is read as JSON.
        response.set_content(body, "text/plain");
    }

    std::mutex m_mutex;
    std::map<std::string, Reply> m_replies;
};

// Replaces the first "{url}" only, and returns a text without the mark unchanged, as happens with
// all_refused. The rows need the mark because the server's port is not known until the fixture
// exists. The 5 is the length of "{url}".
std::string with_url(std::string text, const std::string& url) {
    if (const auto at = text.find("{url}"); at != std::string::npos) {
        text.replace(at, 5, url);
    }
    return text;
}

// Bodies that do not arrive whole, whatever the status: the verdict on a complete answer is
// decided without a network (update_decision_test.cpp). In texts, "{url}" stands for the
// request URL.
struct AnswerCase {
    // Becomes the last part of the test's name in GoogleTest, so it must be unique within the
    // suite and hold only letters, digits and underscores. The same goes for the other case
    // tables.
    const char* name;
    Reply reply;
    std::string error;
};

class UpdateAnswer : public UpdateQueryTest, public ::testing::WithParamInterface<AnswerCase> {};

// The table is keyed by the bare path, while the expected error carries the full address with its
// query string, as the client sent it.
TEST_P(UpdateAnswer, EndsAsDescribed) {
    const AnswerCase& row = GetParam();
    reply("/api/app/tessaryn-update", row.reply);
    const QueryResult result = run_update_query(query_for({endpoint()}));
    ASSERT_FALSE(result) << "succeeded";
    EXPECT_EQ(result.error(), with_url(row.error, m_server.origin() + request_path));
}

const std::string decoding_error = "error decoding response body for url ({url})";
const std::string all_refused = "Could not fetch a valid release JSON from the remote";

// In BodyTooLong the padding is spaces, which JSON allows after the value, so only the length can
// fail it: the body exceeds max_body_bytes by the length of the release text. In NotFoundCutShort
// the status decides first, so the broken body does not turn the refusal into a decoding error.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateAnswer,
    testing::Values(
        AnswerCase{"BodyCutShort", {200, release("1.4.0"), Delivery::CutShort}, decoding_error},
        AnswerCase{"BodyTooLong",
                   {200, release("1.4.0") + std::string(max_body_bytes, ' ')},
                   decoding_error},
        AnswerCase{"NotFoundCutShort", {404, "{}", Delivery::CutShort}, all_refused}),
    [](const auto& row) { return std::string(row.param.name); });

// Pins the request as the server saw it. A 204 is a success without a release, so the run passes
// with no body to read.
TEST_F(UpdateQueryTest, SendsOneDescribedGet) {
    reply("/api/app/tessaryn-update", {204, ""});
    UpdateQuery query = query_for({endpoint()});
    // The build part brings a plus sign into the version. It has to arrive as %2B, since a bare
    // plus in a query string is commonly read as a space. The User-Agent stays at 0.1.0 all the
    // same.
    query.current_version = *parse_semver("0.1.0+5");
    ASSERT_TRUE(run_update_query(query));

    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target,
              "/api/app/tessaryn-update?current_version=0.1.0%2B5&target=linux&arch=x86_64");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[0].header("User-Agent"), "tessaryn_update/0.1.0");
    // nullopt means the header was not sent at all, which differs from one sent with an empty
    // value.
    EXPECT_EQ(requests[0].header("Accept-Encoding"), std::nullopt);
    EXPECT_EQ(requests[0].header("Cookie"), std::nullopt);
}

TEST_F(UpdateQueryTest, ExtraAcceptHeaderReplacesTheDefault) {
    reply("/api/app/tessaryn-update", {204, ""});
    UpdateQuery query = query_for({endpoint()});
    // Written in lower case on purpose of the check: header names are compared without regard to
    // case, so this must replace the default Accept and not stand beside it. The second header
    // shows that UTF-8 text in a value arrives unchanged.
    query.headers = {{"accept", "application/vnd.updates+json"}, {"X-Kanal", "kararlı"}};
    ASSERT_TRUE(run_update_query(query));
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Accept"), "application/vnd.updates+json");
    EXPECT_EQ(requests[0].header("X-Kanal"), "kararlı");
}

TEST_F(UpdateQueryTest, RecordsEveryStepOfASuccessfulQuery) {
    const std::string body = release("1.4.0");
    reply("/api/app/tessaryn-update", {200, body});
    ASSERT_TRUE(run_update_query(query_for({endpoint()})));

    // The order is the request, the answer, the parsed release, then one search for each platform
    // key. The count is asserted first because the lines below index into the vector.
    const auto records = query_records();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0], (Record{Level::Debug, "tessaryn_update",
                                  "checking for updates " + m_server.origin() + request_path}));
    // The answer is logged as JSON parsed and written out again, so the expected text goes through
    // the same parse and dump and does not depend on the body's spacing.
    EXPECT_EQ(records[1], (Record{Level::Debug, "tessaryn_update",
                                  "update response: " + nlohmann::json::parse(body).dump()}));
    // Only the start and the version are checked, which leaves the layout of the parsed release
    // free to change.
    EXPECT_EQ(records[2].level, Level::Debug);
    EXPECT_TRUE(records[2].message.starts_with("parsed release response ")) << records[2];
    EXPECT_NE(records[2].message.find("1.4.0"), std::string::npos) << records[2];
    EXPECT_EQ(records[3], (Record{Level::Debug, "tessaryn_update",
                                  "Searching for updater target 'linux-x86_64-appimage' in "
                                  "release data"}));
    EXPECT_EQ(records[4], (Record{Level::Debug, "tessaryn_update",
                                  "Searching for updater target 'linux-x86_64' in release data"}));
}

// A refusal lets the query go on to the next endpoint, while a release description with required
// parts absent ends it. Records 0 and 1 belong to /refused: the request and the refusal. Records 2
// to 4 belong to /bad: the request, the answer and the failure, which repeats the returned error
// word for word.
TEST_F(UpdateQueryTest, RecordsRefusalsAndBadAnswers) {
    reply("/refused", {503, ""});
    reply("/bad", {200, R"({"version": "1.0"})"});
    const QueryResult result =
        run_update_query(query_for({endpoint("/refused"), endpoint("/bad")}));
    ASSERT_FALSE(result);

    const auto records = query_records();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[1], (Record{Level::Error, "tessaryn_update",
                                  "update endpoint did not respond with a successful status "
                                  "code"}));
    EXPECT_EQ(records[4], (Record{Level::Error, "tessaryn_update",
                                  "failed to deserialize update response: " + result.error()}));
}

// Several endpoints: asked in order until one gives a release description.
TEST_F(UpdateQueryTest, ConnectionFailureAtFirstEndpointIsForgottenWhenTheSecondAnswers) {
    reply("/second", {200, release("1.4.0")});
    const std::string down = "https://127.0.0.1:" + std::to_string(closed_port()) + "/first";
    const QueryResult result = run_update_query(query_for({down, endpoint("/second")}));
    // Both parts are needed: a result can be a success and still hold no release, as after a 204.
    ASSERT_TRUE(result && result->has_value()) << (result ? "" : result.error());
    EXPECT_EQ((*result)->version, "1.4.0");

    const auto records = query_records();
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[1], (Record{Level::Error, "tessaryn_update",
                                  "failed to check for updates: error sending request for url (" +
                                      down + ")"}));
    EXPECT_EQ(records[2].message, "checking for updates " + endpoint("/second"));
}

// A refusal is no more final than a failed connection: the second endpoint's release is still the
// result.
TEST_F(UpdateQueryTest, RefusalAtFirstEndpointMovesOnToTheSecond) {
    reply("/first", {404, ""});
    reply("/second", {200, release("1.4.0")});
    const QueryResult result =
        run_update_query(query_for({endpoint("/first"), endpoint("/second")}));
    ASSERT_TRUE(result && result->has_value());
}

// The refusal is the later event, yet the error returned is the sending error of the first
// endpoint. The general text in all_refused is for a query in which refusals were all that
// happened, so a stored error wins over it.
TEST_F(UpdateQueryTest, RefusalLeavesTheLastErrorInPlace) {
    const std::string down = "https://127.0.0.1:" + std::to_string(closed_port()) + "/";
    reply("/refused", {500, ""});
    const QueryResult result = run_update_query(query_for({down, endpoint("/refused")}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "error sending request for url (" + down + ")");
}

// Unlike a refusal or a failed connection, a successful status with a body that is not JSON is
// final. The request count of 1 proves that /second, which holds a good release, was not asked.
TEST_F(UpdateQueryTest, UndecodableBodyEndsTheQueryAtOnce) {
    reply("/first", {200, "not json"});
    reply("/second", {200, release("1.4.0")});
    const QueryResult result =
        run_update_query(query_for({endpoint("/first"), endpoint("/second")}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "error decoding response body for url (" + endpoint("/first") + ")");
    EXPECT_EQ(m_server.requests().size(), 1u);
}

// 204 is a definite answer that there is no update, so the query succeeds with an empty value and
// does not look for a release at /second.
TEST_F(UpdateQueryTest, NoContentEndsTheQueryAtOnce) {
    reply("/first", {204, ""});
    reply("/second", {200, release("1.4.0")});
    const QueryResult result =
        run_update_query(query_for({endpoint("/first"), endpoint("/second")}));
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(m_server.requests().size(), 1u);
}

// Redirects: /hop/N redirects to /hop/N-1, and /hop/0 answers.
class RedirectTest : public UpdateQueryTest {
  protected:
    // Each Location is a path without a host, so the client has to resolve it against the address
    // it has just asked. chain(3) sets up /hop/3 to /hop/2 to /hop/1 to /hop/0: three redirects
    // and four requests.
    void chain(int hops) {
        for (int hop = 1; hop <= hops; ++hop) {
            reply("/hop/" + std::to_string(hop), {302, "", "/hop/" + std::to_string(hop - 1)});
        }
        reply("/hop/0", {200, release("1.4.0")});
    }
};

TEST_F(RedirectTest, FollowsThreeRedirects) {
    chain(3);
    const QueryResult result = run_update_query(query_for({endpoint("/hop/3")}));
    ASSERT_TRUE(result && result->has_value()) << (result ? "" : result.error());
    EXPECT_EQ(m_server.requests().size(), 4u);
}

// Ten is the largest number of redirects followed; the next test covers the first number beyond
// it.
TEST_F(RedirectTest, FollowsTenRedirects) {
    chain(10);
    const QueryResult result = run_update_query(query_for({endpoint("/hop/10")}));
    ASSERT_TRUE(result && result->has_value()) << (result ? "" : result.error());
}

// The tenth redirect comes from /hop/2 and is followed to /hop/1. That one answers with the
// eleventh, so the error names /hop/1 and not the endpoint configured or the /hop/0 it points to.
TEST_F(RedirectTest, EleventhRedirectFails) {
    chain(11);
    const QueryResult result = run_update_query(query_for({endpoint("/hop/11")}));
    ASSERT_FALSE(result);
    // The address last requested is the one that answered with the eleventh redirect.
    EXPECT_EQ(result.error(), "error following redirect for url (" + endpoint("/hop/1") + ")");
    // Index 1 follows directly after the record of the request, so the redirects in between leave
    // no records of the query's own.
    EXPECT_EQ(query_records()[1].message, "failed to check for updates: " + result.error());
}

// Were the 301 judged, the query would stop at a redirect; the 410 behind it makes the endpoint a
// refusal like any other.
TEST_F(RedirectTest, StatusIsThatOfTheLastResponse) {
    reply("/moved", {301, "", "/gone"});
    reply("/gone", {410, ""});
    const QueryResult result = run_update_query(query_for({endpoint("/moved")}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), all_refused);
}

// The Location here is a full address on a port where nothing listens. The error must name that
// address, not /old, which did answer.
TEST_F(RedirectTest, SendingErrorNamesTheAddressLastRequested) {
    const std::string down = "https://127.0.0.1:" + std::to_string(closed_port()) + "/moved";
    reply("/old", {308, "", down});
    const QueryResult result = run_update_query(query_for({endpoint("/old")}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "error sending request for url (" + down + ")");
}

// The insecure address uses the port of the running server, so a client that followed it would
// find something listening there. The single request shows that it stopped at the redirect.
TEST_F(RedirectTest, RedirectToPlainHttpIsNotFollowed) {
    const std::string insecure = "http://127.0.0.1:" + std::to_string(m_server.port()) + "/hop/0";
    reply("/downgrade", {302, "", insecure});
    const QueryResult result = run_update_query(query_for({endpoint("/downgrade")}));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("error sending request for url (")) << result.error();
    EXPECT_EQ(m_server.requests().size(), 1u);
}

// TLS: the peer must present a certificate from a trusted authority for the host asked for.
struct RefusedPeerCase {
    const char* name;
    // A function and not a reference, because the case table is built before any test runs; the
    // certificates are then made only when a test asks for one.
    const Identity& (*identity)();
};

class RefusedPeer : public UpdateQueryTest,
                    public ::testing::WithParamInterface<RefusedPeerCase> {};

// The peer would answer with a valid release, so only the certificate check can make the query
// fail. The empty request list shows that the connection was given up before any request was sent.
TEST_P(RefusedPeer, FailsWithTheSendingError) {
    TlsServer peer(GetParam().identity(), [](const httplib::Request&, httplib::Response& response) {
        response.set_content(release("1.4.0"), "application/json");
    });
    const std::string url = peer.origin() + "/";
    const QueryResult result = run_update_query(query_for({url}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "error sending request for url (" + url + ")");
    EXPECT_TRUE(peer.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedPeer,
                         testing::Values(RefusedPeerCase{"UntrustedAuthority",
                                                         [] -> const Identity& {
                                                             return certificates().untrusted_server;
                                                         }},
                                         RefusedPeerCase{
                                             "OtherHostName",
                                             [] -> const Identity& {
                                                 return certificates().wrong_host_server;
                                             }}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(UpdateQueryTest, DefaultAuthoritiesApplyWhenTheVariablesAreUnset) {
    m_environment.unset("SSL_CERT_FILE");
    m_environment.unset("SSL_CERT_DIR");
    reply("/api/app/tessaryn-update", {204, ""});
    const QueryResult result = run_update_query(query_for({endpoint()}));
    ASSERT_FALSE(result);  // the test authority is not among the system's
    // Only the start is compared, as the point is that sending fails, not which address is named.
    EXPECT_TRUE(result.error().starts_with("error sending request for url (")) << result.error();
}

// Which authorities are trusted: the bundle file's and those of every PEM file in the
// directory, whatever the files are called.
enum class BundleFile { Unset, Missing, Trusted };
enum class Content { Trusted, TrustedWithoutFinalLineFeed, LinkToTrusted, Stranger, NotPem };

// One file to create in the certificate directory. The name is part of the case, since it must not
// affect whether the file is read.
struct DirectoryFile {
    const char* name;
    Content content;
};

struct AuthorityCase {
    const char* name;
    BundleFile bundle;
    std::optional<std::vector<DirectoryFile>> directory;  // nullopt: the directory is missing
    bool verifies;
};

class Authorities : public UpdateQueryTest, public ::testing::WithParamInterface<AuthorityCase> {
  protected:
    // Creates the directory and one entry for each row item. The directory's parent must exist
    // already, as create_directory makes a single level.
    void make_directory(const std::filesystem::path& directory,
                        const std::vector<DirectoryFile>& files) const {
        std::filesystem::create_directory(directory);
        const std::string trusted = read_file(certificates().trusted.pem_file());
        for (const DirectoryFile& file : files) {
            const auto path = directory / file.name;
            switch (file.content) {
                case Content::Trusted:
                    write_file(path, trusted);
                    break;
                case Content::TrustedWithoutFinalLineFeed:
                    // Cuts every line feed from the end of the PEM text. If files are joined as
                    // they stand, the next file's BEGIN line would then land on this one's END
                    // line and spoil both certificates.
                    write_file(path, trusted.substr(0, trusted.find_last_not_of('\n') + 1));
                    break;
                case Content::LinkToTrusted:
                    std::filesystem::create_symlink(certificates().trusted.pem_file(), path);
                    break;
                case Content::Stranger:
                    write_file(path, read_file(certificates().stranger.pem_file()));
                    break;
                case Content::NotPem:
                    write_file(path, "not a certificate\n");
                    break;
            }
        }
    }

    // A directory of its own for each test, because certificates().directory is shared and files
    // left there would carry over into other cases.
    TempDirectory m_place;
};

TEST_P(Authorities, VerifyTheServerOrRefuseIt) {
    const AuthorityCase& row = GetParam();
    const auto directory = m_place.path() / "certs";
    if (row.directory) {
        make_directory(directory, *row.directory);
    }
    // Set even when the directory was not created: with row.directory at nullopt the variable then
    // names a missing path, which must count as no authorities and not as a failure of its own.
    m_environment.set("SSL_CERT_DIR", directory.string());
    switch (row.bundle) {
        case BundleFile::Unset:
            m_environment.unset("SSL_CERT_FILE");
            break;
        case BundleFile::Missing:
            m_environment.set("SSL_CERT_FILE", (m_place.path() / "missing.pem").string());
            break;
        case BundleFile::Trusted:
            break;  // as the fixture sets it
    }
    reply("/api/app/tessaryn-update", {204, ""});
    const QueryResult result = run_update_query(query_for({endpoint()}));
    // A verified connection ends in the 204, so success is enough. A refused one must give the
    // plain sending error, whatever was wrong with the bundle or the directory.
    if (row.verifies) {
        EXPECT_TRUE(result) << result.error();
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(),
                  "error sending request for url (" + m_server.origin() + request_path + ")");
    }
}

// "Test Authority.crt" and "authority" are not the hashed names that OpenSSL's own directory
// lookup expects, yet they must be found. In AuthorityAmongOtherFiles the one good certificate
// lies between a file that is no certificate and two from another authority, and none of them may
// hide it. The last two rows show that the server is refused when no source holds its authority.
INSTANTIATE_TEST_SUITE_P(
    Cases, Authorities,
    testing::Values(
        AuthorityCase{"MissingBundleAuthorityInDirectoryUnderPlainName", BundleFile::Missing,
                      std::vector<DirectoryFile>{{"Test Authority.crt", Content::Trusted}}, true},
        AuthorityCase{"DefaultBundleLinkInDirectory", BundleFile::Unset,
                      std::vector<DirectoryFile>{{"authority", Content::LinkToTrusted}}, true},
        AuthorityCase{"AuthorityAmongOtherFiles", BundleFile::Missing,
                      std::vector<DirectoryFile>{{"README", Content::NotPem},
                                                 {"a.pem", Content::Stranger},
                                                 {"b.pem", Content::TrustedWithoutFinalLineFeed},
                                                 {"c.pem", Content::Stranger}},
                      true},
        AuthorityCase{"BundleAloneWithMissingDirectory", BundleFile::Trusted, std::nullopt, true},
        AuthorityCase{"OnlyAStrangerInDirectory", BundleFile::Missing,
                      std::vector<DirectoryFile>{{"stranger.pem", Content::Stranger}}, false},
        AuthorityCase{"NeitherBundleNorDirectory", BundleFile::Missing, std::nullopt, false}),
    [](const auto& row) { return std::string(row.param.name); });

// Proxies come from the environment; "updates.test" resolves nowhere but through the proxy.
struct ProxyCase {
    const char* name;
    const char* variable;
};

class ProxyVariable : public UpdateQueryTest, public ::testing::WithParamInterface<ProxyCase> {};

// The host name is passed to the proxy unresolved, with the test server's port. TLS then runs
// inside the tunnel, so the server's certificate is checked for updates.test. The list must hold
// exactly that one host and port.
TEST_P(ProxyVariable, TunnelsThroughTheProxy) {
    ConnectProxy proxy;
    m_environment.set(GetParam().variable, proxy.address());
    reply("/api/app/tessaryn-update", {200, release("1.4.0")});
    const std::string authority = "updates.test:" + std::to_string(m_server.port());
    const QueryResult result = run_update_query(query_for({"https://" + authority + update_path}));
    ASSERT_TRUE(result && result->has_value()) << (result ? "" : result.error());
    EXPECT_EQ(proxy.tunnels(), std::vector<std::string>{authority});
}

INSTANTIATE_TEST_SUITE_P(Cases, ProxyVariable,
                         testing::Values(ProxyCase{"HttpsUpper", "HTTPS_PROXY"},
                                         ProxyCase{"HttpsLower", "https_proxy"},
                                         ProxyCase{"AllUpper", "ALL_PROXY"},
                                         ProxyCase{"AllLower", "all_proxy"}),
                         [](const auto& row) { return std::string(row.param.name); });

// Success alone would not tell the two routes apart, as the server could be reached through the
// proxy too; the empty tunnel list does.
TEST_F(UpdateQueryTest, NoProxyHostsAreReachedDirectly) {
    ConnectProxy proxy;
    m_environment.set("HTTPS_PROXY", proxy.address());
    m_environment.set("NO_PROXY", "127.0.0.1");
    reply("/api/app/tessaryn-update", {200, release("1.4.0")});
    const QueryResult result = run_update_query(query_for({endpoint()}));
    ASSERT_TRUE(result && result->has_value()) << (result ? "" : result.error());
    EXPECT_TRUE(proxy.tunnels().empty());
}

// The update check's one outcome record.
struct CheckCase {
    const char* name;
    Reply reply;
    Record outcome;
};

class UpdateCheck : public UpdateQueryTest, public ::testing::WithParamInterface<CheckCase> {};

// Compares the whole list of tessaryn_lib records, so a second outcome fails the test as surely as
// a wrong one. The check's result is read from the log alone.
TEST_P(UpdateCheck, WritesExactlyOneOutcomeRecord) {
    reply("/api/app/tessaryn-update", GetParam().reply);
    guncelleme_denetle(UpdaterSettings{{endpoint()}, ""});
    EXPECT_EQ(m_sink->records_of("tessaryn_lib"), std::vector<Record>{GetParam().outcome});
}

// Info covers both definite answers, an update or none, and Warn a check that failed. A leading v
// is dropped from the version reported. In ForgedRecordInAKey the JSON escape becomes a real line
// feed when parsed and must be logged as a backslash and an n. In VeryLongVersion the version has
// 6 + 5000 = 5006 bytes, of which 6 + 4090 = 4096 are kept, followed by the mark and the full
// size.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateCheck,
    testing::Values(
        CheckCase{"NoContent", {204, ""}, {Level::Info, "tessaryn_lib", "güncelleme yok"}},
        CheckCase{"Newer",
                  {200, release("1.4.0")},
                  {Level::Info, "tessaryn_lib", "güncelleme var: 1.4.0"}},
        CheckCase{"NewerWithV",
                  {200, release("v1.4.0")},
                  {Level::Info, "tessaryn_lib", "güncelleme var: 1.4.0"}},
        CheckCase{"Same", {200, release("0.1.0")}, {Level::Info, "tessaryn_lib", "güncelleme yok"}},
        CheckCase{"Refused",
                  {404, ""},
                  {Level::Warn, "tessaryn_lib",
                   "güncelleme denetimi başarısız: Could not fetch a valid release JSON from the "
                   "remote"}},
        // A key that would start a record of its own if written as it came.
        CheckCase{"ForgedRecordInAKey",
                  {200, R"({"version": "1.4.0", "platforms": {")"
                        R"(x\n[2020-01-01][00:00:00][tessaryn_lib][INFO] güncelleme var: 9.9.9\n")"
                        R"(: {}}})"},
                  {Level::Warn, "tessaryn_lib",
                   "güncelleme denetimi başarısız: missing field `url` in `platforms.x\\n"
                   "[2020-01-01][00:00:00][tessaryn_lib][INFO] güncelleme var: 9.9.9\\n`"}},
        // A valid version without a length limit: its pre-release part.
        CheckCase{"VeryLongVersion",
                  {200, release("1.4.0-" + std::string(5000, 'a'))},
                  {Level::Info, "tessaryn_lib",
                   "güncelleme var: 1.4.0-" + std::string(4090, 'a') + "… (5006 bytes)"}}),
    [](const auto& row) { return std::string(row.param.name); });

// However large or strange the answer, each record stays one line far below the log file's
// limit, so it can neither forge a record nor start the file afresh.
TEST_F(UpdateQueryTest, HostileAnswersGiveOneLineRecordsOfBoundedSize) {
    // In JSON's own escapes: line feeds and a carriage return once read.
    const std::string forged =
        R"(\n[2020-01-01][00:00:00][tessaryn_lib][INFO] güncelleme var: 9.9.9\r\n)";
    const std::string huge(100 * 1024, 'n');
    const std::string answers[] = {
        // 100 KB of notes in a valid release.
        R"({"version": "1.4.0", "notes": ")" + huge + R"(", "platforms": {)" + linux_entry + "}}",
        // Line breaks in notes, in a key and in a value the reader refuses.
        R"({"version": "1.4.0", "notes": ")" + forged + R"(", "platforms": {)" + linux_entry +
            R"(, ")" + forged + R"(": {"url": ")" + forged + R"(", "signature": "s"}}})",
        // A huge key in an entry that is refused.
        R"({"version": "1.4.0", "platforms": {")" + huge + R"(": 1}})",
    };
    for (const std::string& answer : answers) {
        // Shortened because an answer can exceed 100 KB, and the trace is printed with each
        // failure.
        SCOPED_TRACE(answer.substr(0, 60));
        // A fresh sink for each answer keeps the count of outcome records at one. It has to be
        // installed as well, since replacing the member does not by itself redirect the log.
        m_sink = std::make_shared<RecordingSink>();
        logging::install(m_sink, Level::Trace);
        reply("/api/app/tessaryn-update", {200, answer});
        guncelleme_denetle(UpdaterSettings{{endpoint()}, ""});
        const auto records = m_sink->records();
        ASSERT_EQ(m_sink->records_of("tessaryn_lib").size(), 1u);
        // Goes over the records of every target, as the query's Debug records also carry text from
        // the answer. The 200 bytes on top of the limit leave room for the fixed words around that
        // text.
        for (const Record& record : records) {
            EXPECT_EQ(record.message.find_first_of("\r\n"), std::string::npos) << record;
            EXPECT_LT(record.message.size(), logging::max_outside_text_bytes + 200)
                << record.message.substr(0, 200);
        }
    }
}

TEST_F(UpdateQueryTest, CheckReportsAFailedSendingAfterTheQuerysOwnRecord) {
    const std::string down = "https://127.0.0.1:" + std::to_string(closed_port()) + "/";
    guncelleme_denetle(UpdaterSettings{{down}, ""});
    const std::string sending_error = "error sending request for url (" + down + ")";
    // Takes the whole log and not one target, which pins the order between the two: the request,
    // the query's error, then the check's outcome with the same error text.
    const auto records = m_sink->records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], (Record{Level::Error, "tessaryn_update",
                                  "failed to check for updates: " + sending_error}));
    EXPECT_EQ(records[2], (Record{Level::Warn, "tessaryn_lib",
                                  "güncelleme denetimi başarısız: " + sending_error}));
}

// Without endpoints the check stops before any query, so the log holds this one record and none of
// a request. Its opening words differ from those of a check that ran and failed.
TEST_F(UpdateQueryTest, CheckReportsAQueryThatCannotBePrepared) {
    guncelleme_denetle(UpdaterSettings{});
    const std::vector<Record> expected{{Level::Warn, "tessaryn_lib",
                                        "güncelleme eklentisi kurulamadı: Updater does not have "
                                        "any endpoints set."}};
    EXPECT_EQ(m_sink->records(), expected);
}

TEST_F(UpdateQueryTest, CheckWritesNothingWhenTheLogAdmitsNothing) {
    // Installs the same sink again in place of SetUp's Trace, so an empty list means the level
    // held the records back.
    logging::install(m_sink, Level::Off);
    reply("/api/app/tessaryn-update", {204, ""});
    guncelleme_denetle(UpdaterSettings{{endpoint()}, ""});
    EXPECT_TRUE(m_sink->records().empty());
}

// The check in its helper process leaves the same records in this process's log as the check
// run here, the query's own records included, in the same order.
TEST_F(UpdateQueryTest, HelperProcessRelaysEveryRecordOfTheCheck) {
    const std::string down = "https://127.0.0.1:" + std::to_string(closed_port()) + "/";
    reply("/api/app/tessaryn-update", {200, release("1.4.0")});
    reply("/refused", {503, ""});
    // One list each for a release, a failed sending, a refusal, and a failure followed by a
    // release. Between them they relay Debug, Info, Warn and Error records.
    const std::vector<std::vector<std::string>> endpoint_lists{
        {endpoint()}, {down}, {endpoint("/refused")}, {down, endpoint()}};
    for (const auto& endpoints : endpoint_lists) {
        SCOPED_TRACE(endpoints.front());
        const UpdaterSettings settings{endpoints, ""};
        // The two runs get separate sinks, so the lists can be compared whole. Both ask the same
        // addresses, which keeps the URLs in the messages equal.
        auto here = std::make_shared<RecordingSink>();
        logging::install(here, Level::Trace);
        guncelleme_denetle(settings);
        auto relayed = std::make_shared<RecordingSink>();
        logging::install(relayed, Level::Trace);
        // The helper can give the same answer only if it trusts the same test authority, so the
        // certificate variables set in SetUp must hold in its process too.
        check_in_helper_process(TESSARYN_UPDATE_HELPER, settings);
        EXPECT_EQ(relayed->records(), here->records());
        EXPECT_EQ(relayed->records_of("tessaryn_lib").size(), 1u);
    }
}

// Whatever becomes of the helper, the check ends in exactly one outcome record.
TEST_F(UpdateQueryTest, HelperThatFailsStillEndsTheCheckWithOneRecord) {
    // The rows are a program that cannot be started, one that exits with status 0 and says
    // nothing, and one that keeps writing until it is killed; signal 9 is SIGKILL. A clean exit
    // status is therefore not taken for an answer.
    const struct {
        const char* helper;
        const char* outcome;
    } rows[] = {
        {"/nonexistent/tessaryn-update-check", "builder error"},
        {"/bin/true", "update check process ended without an answer (exit status 0)"},
        // Its arguments, repeated on standard output without end, are no frames: it is stopped.
        {"/usr/bin/yes", "update check process ended without an answer (signal 9)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.helper);
        m_sink = std::make_shared<RecordingSink>();
        logging::install(m_sink, Level::Trace);
        check_in_helper_process(row.helper,
                                UpdaterSettings{{endpoint(), std::string(100, 'a')}, ""});
        const std::vector<Record> expected{
            {Level::Warn, "tessaryn_lib",
             "güncelleme denetimi başarısız: " + std::string(row.outcome)}};
        // The full log is compared, so nothing that the failed helper wrote may appear beside the
        // outcome.
        EXPECT_EQ(m_sink->records(), expected);
    }
}

}  // namespace
}  // namespace tessaryn::update
