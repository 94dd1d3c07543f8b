// tessaryn-demo [PROGRAM]: runs Tessaryn (PROGRAM, by default the one built beside this tool)
// against a local demo service when the build's service exists nowhere (see demo_service.h).
//
// The demo forks a keeper that enters a private world (stand_in/world.h): the service's host
// names resolve to the keeper's HTTPS site, whose certificate authority is made for the run and
// trusted only inside. The keeper starts the unmodified program in there and ends with it. This
// process stays outside, hands the addresses the program gives to the browser to the desktop's
// own launcher (browser_relay.h) and ends with the program's exit status. Nothing of the
// machine changes, and nothing is left running: the world ends with its last process.
//
// Where the world cannot be made (no user namespaces for an ordinary user, say), one line says
// so and the program runs here against the configured hosts. A build for a real deployment runs
// the program directly.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "browser_relay.h"
#include "config/config.h"
#include "demo_service.h"
#include "runtime/xdg.h"
#include "stand_in/site.h"
#include "stand_in/world.h"
#include "supervision.h"

#ifndef TESSARYN_BINARY
#error "TESSARYN_BINARY must name the tessaryn executable"
#endif
#ifndef TESSARYN_DEMO_GAME_DIR
#error "TESSARYN_DEMO_GAME_DIR must name the demo game's directory"
#endif

extern char** environ;

namespace tessaryn::demo {

namespace {

constexpr std::string_view ok_line = "ok\n";

void say(const std::string& line) {
    static std::mutex lock;
    const std::lock_guard guard(lock);
    std::fprintf(stdout, "demo: %s\n", line.c_str());
    std::fflush(stdout);
}

// Runs the program in this process, outside any private world.
int run_in_place(const std::filesystem::path& program) {
    restore_signals_for_exec();
    const std::string path = program.string();
    char* arguments[] = {const_cast<char*>(path.c_str()), nullptr};
    execv(path.c_str(), arguments);
    say("cannot run " + path + ": " + std::strerror(errno));
    return 127;
}

// The program's environment inside the world: the demo's launcher first on PATH, and none of the
// settings that point outside (proxies, another certificate bundle), which nothing there reaches.
std::vector<std::string> environment_inside(const std::filesystem::path& launcher_directory) {
    const char* path = std::getenv("PATH");
    std::string search = launcher_directory.string();
    search += ":";
    search += (path != nullptr && *path != '\0') ? path : "/usr/local/bin:/usr/bin:/bin";
    return changed_environment(
        environ, {"PATH=" + search, "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                  "all_proxy", "ALL_PROXY", "SSL_CERT_FILE", "SSL_CERT_DIR"});
}

void report(const UniqueFd& status, std::string_view line) {
    [[maybe_unused]] auto written = write(status.get(), line.data(), line.size());
}

int refuse(const UniqueFd& status, const std::string& reason) {
    report(status, reason + "\n");
    return 0;
}

// The request's words come from the network: control characters (a terminal's escape sequences
// among them) become "?" before they reach the terminal.
std::string printable(std::string text) {
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            c = '?';
        }
    }
    return text;
}

std::string access_line(const stand_in::SiteRequest& request,
                        const stand_in::SiteResponse& response) {
    return printable(request.method + " " + request.scheme + "://" + request.host_name() +
                     request.target) +
           " -> " + std::to_string(response.status);
}

std::string log_file_text() {
    auto directory = runtime::resolve_directory(runtime::DirectoryKind::AppLog, config::identifier);
    if (!directory) {
        return "none (" + directory.error() + ")";
    }
    return (*directory / (std::string(config::product_name) + ".log")).string();
}

// The keeper, in a child process: the world, the site, the program; ends with the program.
// `status` hears "ok" once the program starts, or why the world could not be made.
int keep_world(const std::filesystem::path& program,
               const std::filesystem::path& launcher_directory, const UniqueFd& status,
               int signals) {
    auto world = stand_in::enter_private_world({.host_names = demo_hosts()});
    if (!world) {
        return refuse(status, world.error());
    }
    int code = 0;
    {
        stand_in::Site site(world->tls);
        if (auto served = serve_demo(site, TESSARYN_DEMO_GAME_DIR); !served) {
            stand_in::remove_world_files(*world);
            return refuse(status, served.error());
        }
        site.observe(
            [](const stand_in::SiteRequest& request, const stand_in::SiteResponse& response) {
                say(access_line(request, response));
            });
        if (auto started = site.start(); !started) {
            stand_in::remove_world_files(*world);
            return refuse(status, started.error());
        }
        auto child = start_child({program, environment_inside(launcher_directory), SIGTERM});
        if (!child) {
            stand_in::remove_world_files(*world);
            return refuse(status, child.error());
        }
        say("the demo service answers as https://" + std::string(config::site_app_host) +
            " inside a private network, with a certificate authority made for this run");
        say("Tessaryn's log: " + log_file_text() + " (and this terminal)");
        report(status, ok_line);
        code = exit_code(supervise(*child, signals));
    }
    stand_in::remove_world_files(*world);
    return code;
}

// The keeper's first line: "ok", or why there is no world.
std::string read_status_line(const UniqueFd& status) {
    std::string line;
    char c = 0;
    ssize_t got = 0;
    while ((got = read(status.get(), &c, 1)) != 0) {
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        line += c;
        if (c == '\n') {
            break;
        }
    }
    return line.empty() ? "the demo's world ended before it was made\n" : line;
}

bool has_desktop_session() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    return (wayland != nullptr && *wayland != '\0') || (x11 != nullptr && *x11 != '\0');
}

void relay_to_browser(BrowserRelay& relay) {
    relay.take_arrived(
        [](const std::string& address) {
            if (has_desktop_session()) {
                say("opening in the desktop's browser: " + address);
                open_in_desktop_browser(address);
            } else {
                say("no desktop session to open this in: " + address);
            }
        },
        [](std::string_view line) {
            say("ignored a launcher line that is no web address (" + std::to_string(line.size()) +
                " bytes)");
        });
}

int run_demo(const std::filesystem::path& program) {
    auto signals = take_ending_signals();
    if (!signals) {
        say(signals.error() + "; running against the configured hosts");
        return run_in_place(program);
    }
    auto made_relay = BrowserRelay::create();
    if (!made_relay) {
        say(made_relay.error() + "; running against the configured hosts");
        return run_in_place(program);
    }
    std::optional<BrowserRelay> relay(std::move(*made_relay));
    int status_pipe[2];
    if (pipe2(status_pipe, O_CLOEXEC) != 0) {
        say(std::string("cannot make a pipe: ") + std::strerror(errno) +
            "; running against the configured hosts");
        return run_in_place(program);
    }
    UniqueFd status_reader(status_pipe[0]);
    UniqueFd status_writer(status_pipe[1]);
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t keeper = fork();
    if (keeper == 0) {
        status_reader.reset();
        setpgid(0, 0);
        // The keeper and the program never outlive this process.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            _exit(128 + SIGTERM);
        }
        const int code =
            keep_world(program, relay->launcher_directory(), status_writer, signals->get());
        std::fflush(nullptr);
        _exit(code);
    }
    status_writer.reset();
    if (keeper < 0) {
        say(std::string("cannot start the demo's keeper: ") + std::strerror(errno) +
            "; running against the configured hosts");
        return run_in_place(program);
    }
    const std::string first_line = read_status_line(status_reader);
    if (first_line != ok_line) {
        int ignored = 0;
        waitpid(keeper, &ignored, 0);
        say("no private network for the demo service here (" +
            first_line.substr(0, first_line.size() - 1) +
            "); Tessaryn runs against the configured hosts instead");
        relay.reset();  // its directory goes now: exec runs no destructors
        return run_in_place(program);
    }
    const int code = exit_code(
        supervise(keeper, signals->get(), relay->descriptor(), [&] { relay_to_browser(*relay); }));
    return code;
}

}  // namespace

}  // namespace tessaryn::demo

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [PROGRAM]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path program = argc == 2 ? argv[1] : TESSARYN_BINARY;
    if (!tessaryn::demo::demo_applies()) {
        return tessaryn::demo::run_in_place(program);
    }
    return tessaryn::demo::run_demo(program);
}
