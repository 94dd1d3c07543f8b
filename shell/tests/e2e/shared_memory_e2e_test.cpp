// Shared memory between threads (SharedArrayBuffer, shared WebAssembly memory), which games built
// on threaded WebAssembly need, and the deployment setting TESSARYN_SHARED_MEMORY that gives it.
// The default build leaves the engine's switch alone: no page, worker or frame that is not
// cross-origin isolated gets shared memory, and an isolated one gets what the engine gives such
// pages by itself (WebKitGTK 2.50: nothing; 2.54: shared WebAssembly memory, still without the
// SharedArrayBuffer constructor). A build with the setting on gives it to every page of the
// service, in the sandboxed web process: threads share memory, wait for and wake one another, and a
// real threaded WebAssembly module runs on several workers.
//
// The build with the setting on is tessaryn-shared-memory, the program's entry compiled with the
// setting on over the same libraries (shell/src/CMakeLists.txt says why it is that build);
// $TESSARYN_E2E_SHARED_MEMORY_BINARY runs these tests against another one, such as the tessaryn
// of a build configured with -DTESSARYN_SHARED_MEMORY=ON.
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <optional>
#include <string>

#include "config/config.h"
#include "harness/tessaryn_test.h"

#ifndef TESSARYN_SHARED_MEMORY_BINARY
#error "TESSARYN_SHARED_MEMORY_BINARY must name the program built with shared memory on"
#endif
#ifndef TESSARYN_E2E_THREADS_WASM
#error "TESSARYN_E2E_THREADS_WASM must name the threaded WebAssembly module"
#endif

namespace tessaryn::e2e {
namespace {

constexpr std::string_view shared_memory_switch = "JSC_useSharedArrayBuffer";
constexpr std::string_view shared_memory_record =
    "[INFO] paylaşılan bellek açık: JSC_useSharedArrayBuffer=1";

std::filesystem::path shared_memory_binary() {
    if (const char* chosen = std::getenv("TESSARYN_E2E_SHARED_MEMORY_BINARY"); chosen && *chosen) {
        return chosen;
    }
    return TESSARYN_SHARED_MEMORY_BINARY;
}

using Headers = std::vector<std::pair<std::string, std::string>>;

const Headers isolation_headers = {
    {"Cross-Origin-Opener-Policy", "same-origin"},
    {"Cross-Origin-Embedder-Policy", "require-corp"},
};

SiteResponse isolated(std::string content_type, std::string body) {
    return {200, std::move(content_type), std::move(body), isolation_headers};
}

// What a script sees of shared memory: whether the engine calls it cross-origin isolated, whether
// SharedArrayBuffer exists, and whether a shared WebAssembly memory can be made and handed to
// another thread (a message port serialises as a worker's postMessage does).
constexpr std::string_view shared_memory_probe = R"js(
function sharedMemoryReport(context) {
  var report = { context: context, crossOriginIsolated: self.crossOriginIsolated === true,
                 sharedArrayBuffer: typeof SharedArrayBuffer };
  try {
    var memory = new WebAssembly.Memory({ initial: 1, maximum: 1, shared: true });
    try {
      new MessageChannel().port1.postMessage(memory.buffer);
      report.sharedMemory = 'handed to another thread';
    } catch (e) { report.sharedMemory = 'made, not handed on: ' + e.name; }
  } catch (e) { report.sharedMemory = 'not made: ' + e.name; }
  return report;
}
)js";

// A page of the site at `directory` with a dedicated worker and a frame of its own, all three
// served with the page's headers (an isolated page requires them of its frame). The worker and
// the frame send their reports to the page, which posts the three together and goes on to
// `next`, if any.
void serve_shared_memory_pages(Site& site, const std::string& directory, bool isolated,
                               const std::string& next) {
    const Headers headers = isolated ? isolation_headers : Headers{};
    site.serve(directory + "probe.js",
               SiteResponse{200, "text/javascript", std::string(shared_memory_probe), headers});
    site.serve(
        directory + "worker.js",
        SiteResponse{200, "text/javascript",
                     "importScripts('probe.js'); postMessage(sharedMemoryReport('worker'));\n",
                     headers});
    site.serve(directory + "frame",
               SiteResponse{200, "text/html; charset=utf-8",
                            "<!DOCTYPE html>\n<script src=\"probe.js\"></script><script>"
                            "parent.postMessage(sharedMemoryReport('frame'), '*');</script>\n",
                            headers});
    std::string page = "<!DOCTYPE html>\n<title>Threads</title><script src=\"probe.js\"></script>";
    page += "<script>var next = " + nlohmann::json(next).dump() + ";\n";
    page += R"js(var reports = [sharedMemoryReport('page')];
function add(report) {
  reports.push(report);
  if (reports.length === 3) {
    fetch('/report/shared-memory', { method: 'POST', body: JSON.stringify(reports) }).then(
      function () { if (next !== '') { location.replace(next); } });
  }
}
addEventListener('message', function (event) { add(event.data); });
new Worker('worker.js').onmessage = function (event) { add(event.data); };
</script><iframe src="frame"></iframe>
)js";
    site.serve(directory, SiteResponse{200, "text/html; charset=utf-8", std::move(page), headers});
}

// An isolated page that shares one SharedArrayBuffer with a worker. The worker announces itself
// and blocks in Atomics.wait until the page wakes it with Atomics.notify (the page tries until
// a waiter is there to wake); then both add 1 to the same cell 100000 times at once, and the page
// reads the sum in its own view of the memory once the worker says it is done.
void serve_atomics_page(Site& site) {
    site.serve("/atomics-worker.js", isolated("text/javascript", R"js(
onmessage = function (event) {
  var cells = new Int32Array(event.data);
  postMessage('waiting');
  var woke = Atomics.wait(cells, 0, 0, 30000);
  for (var i = 0; i < 100000; ++i) { Atomics.add(cells, 1, 1); }
  postMessage({ woke: woke });
};
)js"));
    site.serve("/", isolated("text/html; charset=utf-8", R"js(<!DOCTYPE html>
<title>Atomics</title><script>
function send(report) {
  fetch('/report/atomics', { method: 'POST', body: JSON.stringify(report) });
}
try {
  var cells = new Int32Array(new SharedArrayBuffer(8));
  var worker = new Worker('atomics-worker.js');
  var notifyCalls = 0;
  worker.onerror = function (event) { send({ error: 'worker: ' + event.message }); };
  worker.onmessage = function (event) {
    if (event.data === 'waiting') {
      var wake = setInterval(function () {
        ++notifyCalls;
        if (Atomics.notify(cells, 0, 1) === 1) {
          clearInterval(wake);
          for (var i = 0; i < 100000; ++i) { Atomics.add(cells, 1, 1); }
        }
      }, 10);
      return;
    }
    send({ woke: event.data.woke, sum: Atomics.load(cells, 1), notifyCalls: notifyCalls });
  };
  worker.postMessage(cells.buffer);
} catch (e) { send({ error: String(e) }); }
</script>
)js"));
}

constexpr int wasm_threads = 4;
constexpr int wasm_additions = 100000;

// An isolated page that runs the threaded WebAssembly module (fixtures/threads.wat) as a threaded
// game's build does: it compiles the module once, makes one shared memory and hands both to
// `wasm_threads` workers, each of which instantiates the module over that memory and calls its
// `work`. Then the page reads what the threads left in the memory through an instance of its own.
void serve_threads_page(Site& site) {
    site.serve("/threads.wasm", isolated("application/wasm", read_file(TESSARYN_E2E_THREADS_WASM)));
    site.serve("/threads-worker.js", isolated("text/javascript", R"js(
onmessage = async function (event) {
  var task = event.data;
  try {
    var instance = await WebAssembly.instantiate(task.module, { env: { memory: task.memory } });
    postMessage({ woken: instance.exports.work(task.threads, task.additions) });
  } catch (e) { postMessage({ error: String(e) }); }
};
)js"));
    std::string page = "<!DOCTYPE html>\n<title>Threads</title><script>\nvar threads = " +
                       std::to_string(wasm_threads) +
                       ", additions = " + std::to_string(wasm_additions) + ";\n";
    page += R"js((async function () {
  var report = {};
  try {
    var module = await WebAssembly.compile(await (await fetch('threads.wasm')).arrayBuffer());
    var memory = new WebAssembly.Memory({ initial: 1, maximum: 1, shared: true });
    var task = { module: module, memory: memory, threads: threads, additions: additions };
    report.workers = await Promise.all(Array.from({ length: threads }, function () {
      return new Promise(function (resolve) {
        var worker = new Worker('threads-worker.js');
        worker.onmessage = function (event) { resolve(event.data); };
        worker.onerror = function (event) { resolve({ error: 'worker: ' + event.message }); };
        worker.postMessage(task);
      });
    }));
    var own = await WebAssembly.instantiate(module, { env: { memory: memory } });
    report.arrived = own.exports.arrived();
    report.counter = own.exports.counter();
  } catch (e) { report.error = String(e); }
  fetch('/report/threads', { method: 'POST', body: JSON.stringify(report) });
})();
</script>
)js";
    site.serve("/", isolated("text/html; charset=utf-8", std::move(page)));
}

class SharedMemory : public TessarynTest {
  protected:
    void SetUp() override {
        TessarynTest::SetUp();
        if (!IsSkipped() && !HasFatalFailure()) {
            for (const char* path :
                 {"/report/shared-memory", "/report/atomics", "/report/threads"}) {
                site().serve(path, SiteResponse{204, "", "", {}});
            }
        }
    }

    // The bodies of the first `count` POSTs to `path`, once that many have come.
    std::vector<nlohmann::json> wait_for_posts(const std::string& path, std::size_t count) {
        const RequestMatcher posted = [&](const SiteRequest& request) {
            return request.method == "POST" && request.path == path;
        };
        wait_until([&] { return site().requests_matching(posted).size() >= count; }, site_timeout);
        std::vector<nlohmann::json> bodies;
        for (const SiteRequest& request : site().requests_matching(posted)) {
            bodies.push_back(nlohmann::json::parse(request.body, nullptr, false));
        }
        EXPECT_GE(bodies.size(), count) << "posts to " << path;
        return bodies;
    }

    // The web processes run in the engine's sandbox and started with the shared memory switch
    // at `switch_value` (nullopt: unset).
    void expect_sandboxed_web_processes(const WindowRun& run,
                                        const std::optional<std::string>& switch_value) {
        const std::vector<pid_t> processes = web_processes(run.app);
        EXPECT_FALSE(processes.empty()) << "no web process below the program";
        for (const pid_t web_process : processes) {
            SCOPED_TRACE("web process " + std::to_string(web_process));
            EXPECT_TRUE(below_bubblewrap(web_process, run.app.pid())) << "runs outside bubblewrap";
            const auto variables = start_environment(web_process);
            ASSERT_TRUE(variables) << variables.error();
            const auto found = variables->find(std::string(shared_memory_switch));
            EXPECT_EQ(found != variables->end() ? std::optional(found->second) : std::nullopt,
                      switch_value);
        }
    }

    // How many records of the log are the shared memory record.
    std::size_t shared_memory_records() const {
        std::size_t found = 0;
        for (const std::string& line : complete_lines(read_log())) {
            found += line.ends_with(shared_memory_record) ? 1 : 0;
        }
        return found;
    }
};

// A page that is not isolated, then an isolated one, as a link would open them: two posts to
// /report/shared-memory, each an array of the page's, worker's and frame's reports.
void serve_both_kinds_of_page(Site& site) {
    serve_shared_memory_pages(site, "/", false, "/isolated/");
    serve_shared_memory_pages(site, "/isolated/", true, "");
}

TEST_F(SharedMemory, DefaultBuildGivesItToNoPageWorkerOrFrameThatIsNotIsolated) {
    if (config::shared_memory) {
        GTEST_SKIP() << "this build was configured with TESSARYN_SHARED_MEMORY on";
    }
    serve_both_kinds_of_page(site());
    auto run = start_with_window(tessaryn_binary(), session_environment());
    ASSERT_TRUE(run);
    const auto posted = wait_for_posts("/report/shared-memory", 2);
    ASSERT_EQ(posted.size(), 2u);
    for (std::size_t page = 0; page < posted.size(); ++page) {
        const bool is_isolated = page == 1;
        ASSERT_TRUE(posted[page].is_array() && posted[page].size() == 3) << posted[page].dump();
        for (const auto& report : posted[page]) {
            SCOPED_TRACE((is_isolated ? "isolated " : "not isolated ") + report.dump());
            // The headers took effect where they were sent, and only there.
            EXPECT_EQ(report["crossOriginIsolated"], is_isolated);
            // What the setting costs, never paid by default. An isolated page gets what the
            // engine gives isolated pages by itself, which differs between its versions.
            if (!is_isolated) {
                EXPECT_EQ(report["sharedArrayBuffer"], "undefined");
                EXPECT_NE(report["sharedMemory"], "handed to another thread");
            }
        }
    }
    expect_sandboxed_web_processes(*run, std::nullopt);
    close_and_expect_clean_exit(run->window, run->app);
    EXPECT_EQ(shared_memory_records(), 0u) << read_log();
}

TEST_F(SharedMemory, BuildWithTheSettingGivesItToEveryPageInTheSandboxWhateverThePlayerSet) {
    serve_both_kinds_of_page(site());
    Environment environment = session_environment();
    environment.set(std::string(shared_memory_switch), "0");
    auto run = start_with_window(shared_memory_binary(), environment);
    ASSERT_TRUE(run);
    const auto posted = wait_for_posts("/report/shared-memory", 2);
    ASSERT_EQ(posted.size(), 2u);
    for (std::size_t page = 0; page < posted.size(); ++page) {
        const bool is_isolated = page == 1;
        ASSERT_TRUE(posted[page].is_array() && posted[page].size() == 3) << posted[page].dump();
        for (const auto& report : posted[page]) {
            SCOPED_TRACE((is_isolated ? "isolated " : "not isolated ") + report.dump());
            EXPECT_EQ(report["crossOriginIsolated"], is_isolated);
            // Isolated or not: the cost the operators' guide states.
            EXPECT_EQ(report["sharedArrayBuffer"], "function");
            if (is_isolated) {
                EXPECT_EQ(report["sharedMemory"], "handed to another thread");
            }
        }
    }
    expect_sandboxed_web_processes(*run, "1");
    close_and_expect_clean_exit(run->window, run->app);
    EXPECT_EQ(shared_memory_records(), 1u) << read_log();
}

TEST_F(SharedMemory, AnIsolatedPageAndItsWorkerWaitWakeAndAddOnOneSharedArrayBuffer) {
    serve_atomics_page(site());
    auto run = start_with_window(shared_memory_binary(), session_environment());
    ASSERT_TRUE(run);
    const auto posted = wait_for_posts("/report/atomics", 1);
    ASSERT_FALSE(posted.empty());
    const nlohmann::json& report = posted.front();
    ASSERT_TRUE(report.is_object()) << report.dump();
    EXPECT_FALSE(report.contains("error")) << report.dump();
    // Woken by the page's notify, not by the time limit or a changed value.
    EXPECT_EQ(report.value("woke", ""), "ok") << report.dump();
    EXPECT_EQ(report.value("sum", 0), 200000) << report.dump();
    expect_sandboxed_web_processes(*run, "1");
    close_and_expect_clean_exit(run->window, run->app);
}

TEST_F(SharedMemory, ThreadedWebAssemblyRunsOnSeveralWorkersOverOneSharedMemory) {
    serve_threads_page(site());
    auto run = start_with_window(shared_memory_binary(), session_environment());
    ASSERT_TRUE(run);
    const auto posted = wait_for_posts("/report/threads", 1);
    ASSERT_FALSE(posted.empty());
    const nlohmann::json& report = posted.front();
    ASSERT_TRUE(report.is_object()) << report.dump();
    EXPECT_FALSE(report.contains("error")) << report.dump();
    ASSERT_TRUE(report["workers"].is_array()) << report.dump();
    EXPECT_EQ(report["workers"].size(), static_cast<std::size_t>(wasm_threads));
    for (const auto& worker : report["workers"]) {
        EXPECT_TRUE(worker.contains("woken")) << worker.dump();
    }
    // Every thread met the others, and no addition of any thread was lost.
    EXPECT_EQ(report.value("arrived", 0), wasm_threads) << report.dump();
    EXPECT_EQ(report.value("counter", 0), wasm_threads * wasm_additions) << report.dump();
    expect_sandboxed_web_processes(*run, "1");
    close_and_expect_clean_exit(run->window, run->app);
}

}  // namespace
}  // namespace tessaryn::e2e
