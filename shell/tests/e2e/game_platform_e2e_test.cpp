// The web platform a game finds in the window, used as a game uses it, on the service's pages in
// the sandboxed web process: the engine's features the program turns on, storage with its quota
// and its files kept across starts, WebGL 2 drawn from a worker by a real engine (Debian's
// three.js), music started after the click that took the game full screen, and an H.264/AAC
// video. The rest of the window's defaults stay as they were.
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "config/config.h"
#include "harness/tessaryn_test.h"

namespace tessaryn::e2e {
namespace {

// Debian's three.js (libjs-three), a real engine that renders in a worker.
const std::filesystem::path three_js = "/usr/share/javascript/three/three.min.js";

// Two seconds of a flat orange picture (H.264, constrained baseline) and a 440 Hz tone (AAC-LC),
// in fragmented MP4, so that it plays from a file and through MediaSource alike. Made with
// GStreamer's own encoders:
//   gst-launch-1.0 videotestsrc num-buffers=60 pattern=solid-color foreground-color=0xffd04010 !
//     video/x-raw,width=320,height=180,framerate=30/1 ! videoconvert ! openh264enc ! h264parse !
//     mux. audiotestsrc num-buffers=87 wave=sine freq=440 ! audio/x-raw,rate=44100,channels=2 !
//     audioconvert ! voaacenc ! aacparse ! mux. mp4mux name=mux fragment-duration=500 !
//     filesink location=clip-h264-aac.mp4
const std::filesystem::path video_clip =
    std::filesystem::path(TESSARYN_E2E_FIXTURES) / "clip-h264-aac.mp4";
constexpr Rgb clip_colour{0xd0, 0x40, 0x10};
constexpr std::string_view clip_type = R"(video/mp4; codecs="avc1.42C00D, mp4a.40.2")";

// Whether this engine gives a worker a WebGL context. WebKitGTK 2.50 does, with the feature on;
// 2.54 (Debian 13) has the feature as finished work and the program turns it on, but on these
// machines (software rendering, no GPU device) its workers get no context with any setting: a
// bare window with the feature on gets none either. The tests pin each engine's answer, so that
// an engine that renders in workers here shows up.
bool engine_gives_workers_webgl() {
    const std::string_view version = TESSARYN_E2E_WEBKIT_VERSION;  // "2.54.5"
    int major = 0;
    int minor = 0;
    if (std::sscanf(version.data(), "%d.%d", &major, &minor) != 2) {
        return true;
    }
    return major == 2 && minor < 54;
}

// A worker's answer to drawing with WebGL 2: the pixel it read back, or that it got no context.
nlohmann::json worker_webgl_answer() {
    return engine_gives_workers_webgl() ? nlohmann::json("0,255,0,255")
                                        : nlohmann::json("no context");
}

// The page every test's pages are made of: a flat background, `body`, and post(name, value),
// which sends the value as JSON to /report/<name>.
std::string game_page(std::string_view body, std::string_view script) {
    std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Game</title><style>"
        "html,body{margin:0;height:100%;overflow:hidden;background:#203040}</style></head><body>";
    page += body;
    page += R"js(<script>
function post(name, value) {
  return fetch('/report/' + name, { method: 'POST', body: JSON.stringify(value) });
}
// Runs `source` (an async function's body) in a dedicated worker; its answer, or the name and
// message of what it threw.
function inWorker(source) {
  const code = 'onmessage = async function () { try { postMessage(await (async function () {' +
      source + '})()); } catch (e) { postMessage("threw " + e.name + ": " + e.message); } };';
  const worker = new Worker(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })));
  return new Promise(function (resolve) {
    worker.onmessage = function (event) { resolve(event.data); worker.terminate(); };
    worker.onerror = function (event) { resolve('worker error: ' + event.message); };
    worker.postMessage(null);
  });
}
)js";
    page += script;
    page += "\n</script></body></html>\n";
    return page;
}

SiteResponse html(std::string body) {
    return {200, "text/html; charset=utf-8", std::move(body), {}};
}

class GamePlatform : public TessarynTest {
  protected:
    void SetUp() override {
        TessarynTest::SetUp();
        if (!IsSkipped() && !HasFatalFailure()) {
            for (const char* name : {"probes", "write", "look", "read", "quota", "scene",
                                     "before-input", "full-screen", "music", "video", "streamed"}) {
                site().serve(std::string("/report/") + name, SiteResponse{204, "", "", {}});
            }
        }
    }

    std::optional<WindowRun> start() {
        return start_with_window(tessaryn_binary(), session_environment());
    }

    // The body of the first POST to /report/<name> as a JSON object; an empty one, with a
    // failure, when none came or it holds something else.
    nlohmann::json wait_for_post(const std::string& name) {
        const std::string path = "/report/" + name;
        const RequestMatcher posted = [&](const SiteRequest& request) {
            return request.method == "POST" && request.path == path;
        };
        auto request = site().wait_for_request(posted, site_timeout);
        if (!request) {
            ADD_FAILURE() << "no report to " << path << ": " << request.error();
            return nlohmann::json::object();
        }
        auto body = nlohmann::json::parse(request->body, nullptr, false);
        if (!body.is_object()) {
            ADD_FAILURE() << path << " got " << request->body;
            return nlohmann::json::object();
        }
        return body;
    }

    void expect_sandboxed(const WindowRun& run) {
        const std::vector<pid_t> processes = web_processes(run.app);
        EXPECT_FALSE(processes.empty()) << "no web process below the program";
        for (const pid_t web_process : processes) {
            EXPECT_TRUE(below_bubblewrap(web_process, run.app.pid()))
                << "web process " << web_process << " runs outside bubblewrap";
        }
    }
};

// What a game probes for, feature by feature: a script (an async function's body, run in the
// page or in a worker) and the answer this engine gives with the program's features on. Rows
// without a feature pin what stays as it was, or what this engine lacks with any setting, so that
// a change shows up here.
struct Probe {
    std::string_view feature;  // the engine's identifier, or why the row is here
    std::string_view name;
    bool in_worker;
    std::string_view script;
    nlohmann::json answer;
};

const Probe probes[] = {
    {"StorageAPI", "persisted", false, "return await navigator.storage.persisted();", false},
    // The engine lets the program grant nothing here; see docs/operators.md.
    {"StorageAPI", "persist", false, "return await navigator.storage.persist();", false},
    {"StorageAPIEstimate", "estimate", false,
     "const e = await navigator.storage.estimate();"
     "return typeof e.quota + ' ' + typeof e.usage;",
     "number number"},
    {"FileSystem", "getDirectory", false, "return (await navigator.storage.getDirectory()).kind;",
     "directory"},
    {"FileSystemWritableStream", "createWritable", false,
     "const file = await (await navigator.storage.getDirectory())"
     "    .getFileHandle('probe.txt', { create: true });"
     "const writable = await file.createWritable();"
     "await writable.write('yıldız'); await writable.close();"
     "return await (await file.getFile()).text();",
     "yıldız"},
    // The call is there, but the engine's Linux back-end has nothing behind it yet.
    {"AccessHandle", "createSyncAccessHandle", true,
     "const file = await (await navigator.storage.getDirectory())"
     "    .getFileHandle('sync.bin', { create: true });"
     "try { (await file.createSyncAccessHandle()).close(); return 'opened'; }"
     "catch (e) { return e.name; }",
     "NotSupportedError"},
    {"AllowWebGLInWorkers", "webgl2 in a worker", true,
     "const gl = new OffscreenCanvas(8, 8).getContext('webgl2');"
     "if (!gl) { return 'no context'; }"
     "gl.clearColor(0, 1, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT);"
     "const pixel = new Uint8Array(4);"
     "gl.readPixels(4, 4, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);"
     "return Array.from(pixel).join(',');",
     worker_webgl_answer()},
    {"ScreenOrientationAPI", "screen.orientation", false,
     "return screen.orientation.type + ' ' + screen.orientation.angle;", "landscape-primary 0"},
    {"GamepadVibrationActuator", "vibrationActuator", false,
     "return 'vibrationActuator' in Gamepad.prototype;", true},
    {"unchanged: shared memory is the operator's setting", "SharedArrayBuffer", false,
     "return typeof SharedArrayBuffer;", "undefined"},
    {"unchanged: no clipboard for scripts", "clipboard", false,
     "try { await navigator.clipboard.readText(); return 'read'; }"
     "catch (e) { return 'refused'; }",
     "refused"},
    {"not in this engine build, nor turned on", "RTCPeerConnection", false,
     "return typeof RTCPeerConnection;", "undefined"},
    {"left off: WebGPU", "navigator.gpu", false, "return typeof navigator.gpu;", "undefined"},
};

std::string probe_page() {
    std::string script = "const probes = [\n";
    for (const Probe& probe : probes) {
        script += "  [" + nlohmann::json(probe.name).dump() + ", " +
                  (probe.in_worker ? "true" : "false") + ", " +
                  nlohmann::json(probe.script).dump() + "],\n";
    }
    script += R"js(];
(async function () {
  const answers = {};
  for (const [name, inAWorker, source] of probes) {
    if (inAWorker) {
      answers[name] = await inWorker(source);
      continue;
    }
    try { answers[name] = await (new (async function () {}).constructor(source))(); }
    catch (e) { answers[name] = 'threw ' + e.name + ': ' + e.message; }
  }
  answers.quota = (await navigator.storage.estimate()).quota;
  await post('probes', answers);
})();
)js";
    return game_page("", script);
}

// The files below `directory`, by their paths.
std::vector<std::string> files_below(const std::filesystem::path& directory) {
    std::vector<std::string> files;
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(directory, error);
         !error && entry != std::filesystem::recursive_directory_iterator();
         entry.increment(error)) {
        if (entry->is_regular_file()) {
            files.push_back(entry->path().string());
        }
    }
    return files;
}

// The capacity of the volume holding `path`, in bytes.
std::uint64_t volume_capacity(const std::filesystem::path& path) {
    struct statvfs volume {};
    if (::statvfs(path.c_str(), &volume) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(volume.f_blocks) * volume.f_frsize;
}

TEST_F(GamePlatform, AGameFindsTheFeaturesItProbesForInTheSandboxedWindow) {
    site().serve("/", html(probe_page()));
    auto run = start();
    ASSERT_TRUE(run);
    const nlohmann::json answers = wait_for_post("probes");
    for (const Probe& probe : probes) {
        SCOPED_TRACE(std::string(probe.feature) + ": " + std::string(probe.name));
        EXPECT_EQ(answers.value(std::string(probe.name), nlohmann::json()), probe.answer);
    }
    // No less than the 10 GiB that Chromium gives a site, or on a smaller disk three quarters of
    // it, and within the disk.
    const double capacity = static_cast<double>(volume_capacity(data_directory()));
    ASSERT_TRUE(answers["quota"].is_number()) << answers.dump();
    const double quota = answers["quota"].get<double>();
    EXPECT_GE(quota, std::min(10.0 * (1 << 30), 0.75 * capacity)) << "of " << capacity << " bytes";
    EXPECT_LE(quota, capacity);
    expect_sandboxed(*run);
    close_and_expect_clean_exit(run->window, run->app);
    // Every feature was found on this engine: no record of one left off.
    EXPECT_EQ(read_log().find("motor özelliği"), std::string::npos) << read_log();
}

// 1 MiB of bytes that differ from run to run, written to the origin private file system as a
// game writes its save; then the site's www host, another origin of the service, looks for it.
// After a restart the game reads the file back.
constexpr std::string_view save_script = R"js(
async function digest(buffer) {
  const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', buffer));
  return Array.from(hash, function (b) { return b.toString(16).padStart(2, '0'); }).join('');
}
(async function () {
  const report = {};
  try {
    const root = await navigator.storage.getDirectory();
    if (phase === 'write') {
      const bytes = new Uint8Array(1024 * 1024);
      crypto.getRandomValues(bytes.subarray(0, 65536));
      for (let i = 65536; i < bytes.length; ++i) { bytes[i] = bytes[i - 65536] ^ (i & 255); }
      const saves = await root.getDirectoryHandle('saves', { create: true });
      const writable = await (await saves.getFileHandle('slot1.sav', { create: true }))
          .createWritable();
      await writable.write(bytes);
      await writable.close();
      localStorage.setItem('slot', 'slot1');
      report.digest = await digest(bytes);
    } else if (phase === 'read') {
      const saves = await root.getDirectoryHandle('saves');
      const file = await (await saves.getFileHandle('slot1.sav')).getFile();
      report.size = file.size;
      report.digest = await digest(await file.arrayBuffer());
    } else {
      report.entries = [];
      for await (const name of root.keys()) { report.entries.push(name); }
      report.slot = localStorage.getItem('slot');
    }
  } catch (e) { report.error = e.name + ': ' + e.message; }
  await post(phase, report);
  if (phase === 'write') { location.href = next; }
})();
)js";

TEST_F(GamePlatform, ASaveWrittenToTheOriginPrivateFileSystemIsThereByteForByteAfterARestart) {
    const std::string other_origin = "https://" + test_hosts().site_www + "/other";
    std::string phase = "write";
    site().serve("/", [&phase, other_origin](const SiteRequest&) {
        return html(game_page("", "const phase = " + nlohmann::json(phase).dump() +
                                      ", next = " + nlohmann::json(other_origin).dump() + ";\n" +
                                      std::string(save_script)));
    });
    site().serve("/other", html(game_page("", "const phase = 'look', next = '';\n" +
                                                  std::string(save_script))));

    auto first = start();
    ASSERT_TRUE(first);
    const nlohmann::json written = wait_for_post("write");
    ASSERT_TRUE(written.contains("digest")) << written.dump();
    // Another origin of the service has storage of its own, empty.
    const nlohmann::json looked = wait_for_post("look");
    EXPECT_EQ(looked, nlohmann::json::parse(R"({"entries": [], "slot": null})")) << looked.dump();
    // The copy the engine keeps of each file written is in the program's own temporary
    // directory, not in the one the session gave it; and it goes with the program.
    const std::filesystem::path own_temporary = cache_home() / config::identifier / "tmp";
    EXPECT_FALSE(files_below(own_temporary).empty());
    EXPECT_EQ(files_below(temporary_directory()), std::vector<std::string>{});
    close_and_expect_clean_exit(first->window, first->app);
    EXPECT_EQ(files_below(own_temporary), std::vector<std::string>{});

    // The file is in the web view's data directory, with the rest of the website data.
    bool found = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_directory())) {
        found = found || (entry.is_regular_file() && entry.file_size() == 1024 * 1024);
    }
    EXPECT_TRUE(found) << "no 1 MiB file below " << data_directory();

    phase = "read";
    auto second = start();
    ASSERT_TRUE(second);
    const nlohmann::json read = wait_for_post("read");
    EXPECT_EQ(read.value("size", 0), 1024 * 1024) << read.dump();
    // Compared as JSON values: a text beside a JSON value is ambiguous in C++20 with
    // nlohmann-json 3.11 (Debian 13).
    EXPECT_EQ(nlohmann::json(read.value("digest", "")), written["digest"]) << read.dump();
    close_and_expect_clean_exit(second->window, second->app);
}

// A game's asset cache grown past the quota, on a disk of 1 GiB of its own (the quota is three
// quarters of it): the write that passes the quota fails with a QuotaExceededError, the file it
// was writing is left empty, and what the game had saved before is still there, unchanged.
constexpr std::string_view quota_script = R"js(
(async function () {
  const report = {};
  try {
    const root = await navigator.storage.getDirectory();
    const keep = new Uint8Array(2 * 1024 * 1024).fill(7);
    let writable = await (await root.getFileHandle('keep.bin', { create: true })).createWritable();
    await writable.write(keep);
    await writable.close();
    report.quota = (await navigator.storage.estimate()).quota;
    const cache = await root.getFileHandle('cache.bin', { create: true });
    const chunk = new Uint8Array(8 * 1024 * 1024).fill(1);
    writable = await cache.createWritable();
    report.cache = 'written';
    try {
      for (let written = 0; written <= report.quota; written += chunk.length) {
        await writable.write(chunk);
      }
      await writable.close();
    } catch (e) { report.cache = e.name; }
    report.cacheSize = (await cache.getFile()).size;
    const kept = new Uint8Array(await (await (await root.getFileHandle('keep.bin')).getFile())
        .arrayBuffer());
    report.keptSize = kept.length;
    report.keptIntact = kept.every(function (b) { return b === 7; });
  } catch (e) { report.error = e.name + ': ' + e.message; }
  await post('quota', report);
})();
)js";

TEST_F(GamePlatform, AWritePastTheQuotaFailsWithQuotaExceededErrorAndLosesNothing) {
    // The data home on a disk of its own, in the test's mount namespace.
    std::filesystem::create_directories(data_home());
    ASSERT_EQ(::mount("tmpfs", data_home().c_str(), "tmpfs", 0, "size=1g,mode=0700"), 0)
        << std::strerror(errno);
    site().serve("/", html(game_page("", quota_script)));
    auto run = start();
    ASSERT_TRUE(run);
    const nlohmann::json report = wait_for_post("quota");
    SCOPED_TRACE(report.dump());
    EXPECT_FALSE(report.contains("error"));
    EXPECT_EQ(report.value("quota", 0.0), 0.75 * (1 << 30));
    EXPECT_EQ(report.value("cache", ""), "QuotaExceededError");
    EXPECT_EQ(report.value("cacheSize", -1), 0);
    EXPECT_EQ(report.value("keptSize", 0), 2 * 1024 * 1024);
    EXPECT_EQ(report.value("keptIntact", false), true);
    close_and_expect_clean_exit(run->window, run->app);
    ::umount2(data_home().c_str(), MNT_DETACH);
}

// A game that renders off the main thread: the page hands its canvas to a worker, where three.js
// draws an orange square on a green background with WebGL 2, frame after frame.
constexpr std::string_view worker_scene = R"js(
importScripts('/three.min.js');
onmessage = function (event) {
  const canvas = event.data.canvas;
  const report = {};
  try {
    const context = canvas.getContext('webgl2');
    report.context = context !== null;
    if (!context) { postMessage(report); return; }
    const renderer = new THREE.WebGLRenderer({ canvas: canvas, context: context });
    renderer.setSize(canvas.width, canvas.height, false);
    const scene = new THREE.Scene();
    scene.background = new THREE.Color(0x20c060);
    const camera = new THREE.OrthographicCamera(-1, 1, 1, -1, 0, 10);
    camera.position.z = 1;
    const square = new THREE.Mesh(new THREE.PlaneBufferGeometry(0.5, 0.5),
                                  new THREE.MeshBasicMaterial({ color: 0xe08020 }));
    scene.add(square);
    report.webgl2 = renderer.capabilities.isWebGL2;
    report.version = context.getParameter(context.VERSION);
    let frames = 0;
    function frame() {
      square.rotation.z = 0;
      renderer.render(scene, camera);
      if (++frames === 60) { postMessage(Object.assign({ frames: frames }, report)); }
    }
    setInterval(frame, 16);
  } catch (e) { report.error = e.name + ': ' + e.message; postMessage(report); }
};
)js";

constexpr std::string_view worker_scene_page = R"js(
const canvas = document.getElementById('scene');
canvas.width = innerWidth;
canvas.height = innerHeight;
const offscreen = canvas.transferControlToOffscreen();
const worker = new Worker('/scene-worker.js');
worker.onmessage = function (event) { post('scene', event.data); };
worker.onerror = function (event) { post('scene', { error: 'worker: ' + event.message }); };
worker.postMessage({ canvas: offscreen }, [offscreen]);
)js";

TEST_F(GamePlatform, ThreeJsDrawsWithWebGl2FromAWorkerOntoTheScreen) {
    if (!std::filesystem::exists(three_js)) {
        GTEST_SKIP() << "needs Debian's three.js: libjs-three (scripts/setup.sh)";
    }
    site().serve("/three.min.js", SiteResponse{200, "text/javascript", read_file(three_js), {}});
    site().serve("/scene-worker.js",
                 SiteResponse{200, "text/javascript", std::string(worker_scene), {}});
    site().serve("/", html(game_page("<canvas id=\"scene\" style=\"width:100%;height:100%;"
                                     "display:block\"></canvas>",
                                     worker_scene_page)));
    auto run = start();
    ASSERT_TRUE(run);
    const nlohmann::json report = wait_for_post("scene");
    SCOPED_TRACE(report.dump());
    EXPECT_FALSE(report.contains("error"));
    EXPECT_EQ(report.value("context", false), engine_gives_workers_webgl());
    if (!engine_gives_workers_webgl()) {
        // The engine's answer is pinned above; with no context there is nothing to draw.
        close_and_expect_clean_exit(run->window, run->app);
        return;
    }
    EXPECT_EQ(report.value("webgl2", false), true);
    EXPECT_TRUE(report.value("version", "").starts_with("WebGL 2.0"));
    // The background in a corner, the square in the middle.
    const TopLevelWindow& window = run->window;
    auto background = wait_for_colour(window, 20, 20, Rgb{0x20, 0xc0, 0x60}, "scene", site_timeout);
    EXPECT_TRUE(background) << background.error();
    auto square = wait_for_colour(window, window.width / 2, window.height / 2,
                                  Rgb{0xe0, 0x80, 0x20}, "scene", site_timeout);
    EXPECT_TRUE(square) << square.error();
    expect_sandboxed(*run);
    close_and_expect_clean_exit(run->window, run->app);
}

// A title screen with a play button as games have: the player's click takes the game full
// screen, and the music's AudioContext, made 1.5 s later once the scene is up, plays. Before any
// input the page has made a context of its own, to show what a page with no input gets.
constexpr std::string_view play_button_page = R"js(
// One second of a 440 Hz tone, as a WAV file.
function toneFile() {
  const rate = 8000, samples = rate;
  const view = new DataView(new ArrayBuffer(44 + samples * 2));
  const text = function (at, value) {
    for (let i = 0; i < value.length; ++i) { view.setUint8(at + i, value.charCodeAt(i)); }
  };
  text(0, 'RIFF'); view.setUint32(4, 36 + samples * 2, true); text(8, 'WAVEfmt ');
  view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 1, true);
  view.setUint32(24, rate, true); view.setUint32(28, rate * 2, true);
  view.setUint16(32, 2, true); view.setUint16(34, 16, true); text(36, 'data');
  view.setUint32(40, samples * 2, true);
  for (let i = 0; i < samples; ++i) {
    view.setInt16(44 + i * 2, Math.sin(2 * Math.PI * 440 * i / rate) * 12000, true);
  }
  return URL.createObjectURL(new Blob([view.buffer], { type: 'audio/wav' }));
}
const early = new AudioContext();
const sound = new Audio(toneFile());
sound.play().then(function () { return 'playing'; }, function (e) { return e.name; }).then(
    function (outcome) {
      // A context's state changes a moment after it is made, once it may run.
      setTimeout(function () {
        post('before-input', { audioContext: early.state, soundPlay: outcome, muted: sound.muted });
      }, 1000);
    });
document.getElementById('play').addEventListener('click', function () {
  document.documentElement.requestFullscreen().then(
      function () { post('full-screen', { full: document.fullscreenElement !== null }); },
      function (e) { post('full-screen', { error: e.name }); });
  setTimeout(async function () {
    const music = new AudioContext();
    const tone = music.createOscillator();
    tone.connect(music.destination);
    tone.start();
    // Under a policy that wants an input first, resume() never settles.
    await Promise.race([music.resume(), new Promise(function (r) { setTimeout(r, 1000); })]);
    const start = music.currentTime;
    await new Promise(function (resolve) { setTimeout(resolve, 1000); });
    post('music', { state: music.state, advanced: music.currentTime - start });
  }, 1500);
});
)js";

TEST_F(GamePlatform, MusicStartedAfterTheClickThatWentFullScreenPlays) {
    if (!std::filesystem::exists("/usr/bin/openbox")) {
        GTEST_SKIP() << "needs a window manager for full screen: openbox (scripts/setup.sh)";
    }
    site().serve("/", html(game_page("<button id=\"play\" style=\"position:absolute;left:0;"
                                     "top:0;width:100%;height:100%\">Oyna</button>",
                                     play_button_page)));
    auto run = start();
    ASSERT_TRUE(run);
    const nlohmann::json before = wait_for_post("before-input");
    auto manager = Process::spawn({{"openbox"},
                                   session_environment(),
                                   artifacts() / "openbox.log",
                                   artifacts() / "openbox.log"});
    ASSERT_TRUE(manager) << manager.error();
    ASSERT_NO_FATAL_FAILURE(activate_when_managed(run->window));
    auto clicked = click(run->window, run->window.width / 2, run->window.height / 2);
    ASSERT_TRUE(clicked) << clicked.error();
    const nlohmann::json full_screen = wait_for_post("full-screen");
    EXPECT_EQ(full_screen, nlohmann::json::parse(R"({"full": true})")) << full_screen.dump();
    const nlohmann::json music = wait_for_post("music");
    SCOPED_TRACE(music.dump());
    EXPECT_EQ(music.value("state", ""), "running");
    EXPECT_GT(music.value("advanced", 0.0), 0.5);
    // What a page gets before any input: its media and its Web Audio play, with sound, at once.
    EXPECT_EQ(before, nlohmann::json::parse(
                          R"({"audioContext": "running", "soundPlay": "playing", "muted": false})"))
        << before.dump();
    expect_sandboxed(*run);
    close_and_expect_clean_exit(run->window, run->app);
}

// A cut-scene on the player's click: the clip plays through from its file, filling the window,
// while its sound, taken through Web Audio, is measured; then the same bytes play through
// MediaSource, as a streaming player feeds them.
constexpr std::string_view video_page = R"js(
const video = document.getElementById('clip');
const report = { canPlayType: video.canPlayType(clipType),
                 mediaSource: typeof MediaSource === 'function' &&
                     MediaSource.isTypeSupported(clipType),
                 loudest: 0 };
video.addEventListener('error', function () {
  post('video', Object.assign(report, { error: video.error && video.error.code }));
});
function streamClip() {
  const streamed = document.createElement('video');
  const source = new MediaSource();
  streamed.src = URL.createObjectURL(source);
  source.addEventListener('sourceopen', async function () {
    try {
      const buffer = source.addSourceBuffer(clipType);
      const bytes = await (await fetch('/clip.mp4')).arrayBuffer();
      buffer.addEventListener('updateend', function () { source.endOfStream(); }, { once: true });
      buffer.appendBuffer(bytes);
    } catch (e) { post('streamed', { error: e.name + ': ' + e.message }); }
  });
  streamed.addEventListener('ended', function () {
    post('streamed', { ended: true, duration: Math.round(streamed.duration) });
  });
  streamed.addEventListener('error', function () {
    post('streamed', { error: streamed.error && streamed.error.code });
  });
  streamed.play().catch(function (e) { post('streamed', { error: e.name }); });
}
document.addEventListener('click', function () {
  const audio = new AudioContext();
  const analyser = audio.createAnalyser();
  audio.createMediaElementSource(video).connect(analyser);
  analyser.connect(audio.destination);
  const samples = new Float32Array(analyser.fftSize);
  const listen = setInterval(function () {
    analyser.getFloatTimeDomainData(samples);
    for (const sample of samples) { report.loudest = Math.max(report.loudest, Math.abs(sample)); }
  }, 50);
  video.addEventListener('ended', async function () {
    clearInterval(listen);
    report.ended = true;
    report.width = video.videoWidth;
    report.height = video.videoHeight;
    await post('video', report);
    streamClip();
  });
  video.play().catch(function (e) { post('video', Object.assign(report, { error: e.name })); });
}, { once: true });
post('ready', {});
)js";

// Close to `expected` in each channel, as a decoded video's colours are.
bool near(Rgb seen, Rgb expected) {
    return std::abs(seen.red - expected.red) <= 16 && std::abs(seen.green - expected.green) <= 16 &&
           std::abs(seen.blue - expected.blue) <= 16;
}

TEST_F(GamePlatform, AnH264AacVideoPlaysWithItsSoundFromAFileAndThroughMediaSource) {
    site().serve("/clip.mp4", SiteResponse{200, "video/mp4", read_file(video_clip), {}});
    site().serve("/", html(game_page("<video id=\"clip\" src=\"/clip.mp4\" style=\"width:100%;"
                                     "height:100%;object-fit:fill;display:block\"></video>",
                                     "const clipType = " + nlohmann::json(clip_type).dump() +
                                         ";\n" + std::string(video_page))));
    auto run = start();
    ASSERT_TRUE(run);
    wait_for_post("ready");
    const TopLevelWindow& window = run->window;
    auto clicked = click(window, window.width / 2, window.height / 2);
    ASSERT_TRUE(clicked) << clicked.error();
    // The picture fills the window while it plays, and its last frame stays.
    Rgb seen{};
    EXPECT_TRUE(wait_until(
        [&] {
            auto shot = screenshot("video");
            seen = shot ? shot->pixel(window.x + window.width / 2, window.y + window.height / 2)
                        : Rgb{};
            return near(seen, clip_colour);
        },
        site_timeout))
        << "the window's middle shows " << describe(seen);
    const nlohmann::json played = wait_for_post("video");
    SCOPED_TRACE(played.dump());
    EXPECT_NE(played.value("canPlayType", ""), "");
    EXPECT_EQ(played.value("mediaSource", false), true);
    EXPECT_EQ(played.value("ended", false), true);
    EXPECT_EQ(played.value("width", 0), 320);
    EXPECT_EQ(played.value("height", 0), 180);
    // The tone's peaks are at 0.8 of full scale; silence would be 0.
    EXPECT_GT(played.value("loudest", 0.0), 0.3);
    const nlohmann::json streamed = wait_for_post("streamed");
    EXPECT_EQ(streamed, nlohmann::json::parse(R"({"ended": true, "duration": 2})"))
        << streamed.dump();
    expect_sandboxed(*run);
    close_and_expect_clean_exit(run->window, run->app);
}

}  // namespace
}  // namespace tessaryn::e2e
