// What a player does with the mouse in the real window: drags inside the page and files dragged
// in from another program, middle clicks on links, the context menu, and downloads offered by
// the site. The page keeps what is its own, the shell takes only files from outside, and nothing
// reaches the disk or another window unasked: a download is saved only where the player chooses
// in the save dialog.
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "harness/driven_site_test.h"

namespace tessaryn::e2e {
namespace {

constexpr std::chrono::milliseconds step_timeout = 20s;

// The centre of block `row` of a driver page.
constexpr int block_centre_x = block_left + block_width / 2;
int block_centre_y(int row) {
    return block_top(row) + block_height / 2;
}

// file:///… with every byte but the unreserved ones and "/" percent-encoded.
std::string file_uri_of(const std::filesystem::path& path) {
    std::string uri = "file://";
    for (const unsigned char c : path.string()) {
        if (std::isalnum(c) != 0 ||
            std::string_view("/-._~").find(static_cast<char>(c)) != std::string_view::npos) {
            uri += static_cast<char>(c);
        } else {
            constexpr char hex[] = "0123456789ABCDEF";
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0xF];
        }
    }
    return uri;
}

std::string describe_requests(const std::vector<SiteRequest>& requests) {
    std::string text;
    for (const SiteRequest& request : requests) {
        text += "\n  " + request.method + " " + request.host + request.target;
    }
    return text;
}

class PageInteraction : public DrivenSiteTest {
  protected:
    std::expected<SiteRequest, std::string> wait_for_report(std::string_view event) {
        return DrivenSiteTest::wait_for_report(event, step_timeout);
    }

    const TopLevelWindow& window() const { return main_window(); }
};

TEST_F(PageInteraction, DragAndDropInsideThePageReachesThePage) {
    site().serve(
        "/", driver_page("Cards", "#305070",
                         "<div id=\"card\" class=\"block\" draggable=\"true\" " + block_style(0) +
                             ">card</div>\n<div id=\"slot\" class=\"block\" " + block_style(2) +
                             ">slot</div>\n<script>\n"
                             "const card = document.getElementById('card');\n"
                             "const slot = document.getElementById('slot');\n"
                             "card.addEventListener('dragstart', (e) => {\n"
                             "  e.dataTransfer.setData('text/plain', 'card-7');\n"
                             "  e.dataTransfer.effectAllowed = 'move';\n"
                             "});\n"
                             "card.addEventListener('dragend', (e) => report('dragend-' + "
                             "e.dataTransfer.dropEffect));\n"
                             "slot.addEventListener('dragenter', (e) => { e.preventDefault(); "
                             "report('dragenter'); }, { once: true });\n"
                             "slot.addEventListener('dragover', (e) => e.preventDefault());\n"
                             "slot.addEventListener('drop', (e) => {\n"
                             "  e.preventDefault();\n"
                             "  report('drop-' + e.dataTransfer.getData('text/plain'));\n"
                             "});\n"
                             "</script>\n"));
    ASSERT_NO_FATAL_FAILURE(open_window());

    auto dragged = drag(window(), block_centre_x, block_centre_y(0), window(), block_centre_x,
                        block_centre_y(2));
    ASSERT_TRUE(dragged) << dragged.error();
    auto entered = wait_for_report("dragenter");
    EXPECT_TRUE(entered) << entered.error();
    auto dropped = wait_for_report("drop-card-7");
    EXPECT_TRUE(dropped) << dropped.error();
    auto ended = wait_for_report("dragend-move");
    EXPECT_TRUE(ended) << ended.error();
    close_window();
}

// Listens to the shell's drop events on the start page and reports the first drop's payload.
std::string drop_listener_script(const std::string& report_url) {
    return R"js(
(async function (reportUrl) {
  if (location.protocol !== 'tessaryn:') { return; }
  const seen = [];
  const event = window.__TESSARYN__.event;
  await event.listen('tessaryn://drag-over', () => { if (!seen.includes('over')) seen.push('over'); });
  await event.listen('tessaryn://drag-drop', async (e) => {
    seen.push('drop');
    await fetch(reportUrl, { method: 'POST', body: JSON.stringify({ seen: seen, drop: e.payload }) });
  });
  await fetch(reportUrl.replace('-report', '-ready'));
})()js" + nlohmann::json(report_url).dump() +
           ");\n";
}

TEST_F(PageInteraction, FilesDraggedInFromAnotherProgramReachAListeningLocalPage) {
    if (!page_hook_built()) {
        return;
    }
    site().serve("/file-drop-ready", SiteResponse{204, "", "", {}});
    const std::filesystem::path file = home() / "save game.txt";
    ASSERT_TRUE(write_file(file, "level 3"));
    const std::string file_uri = file_uri_of(file);

    auto run = start_script_on_start_page("file-drop", drop_listener_script);
    ASSERT_TRUE(run) << run.error();
    auto ready = site().wait_for_request(request_to(test_hosts().site_app_host, "/file-drop-ready"),
                                         site_timeout);
    ASSERT_TRUE(ready) << ready.error();

    Environment environment = session_environment();
    auto source = Process::spawn(
        {{TESSARYN_E2E_DRAG_SOURCE, "drag source", "uri-list", file_uri}, environment, {}, {}});
    ASSERT_TRUE(source) << source.error();
    auto source_window = x().wait_for_window("drag source", source->pid(), window_timeout);
    ASSERT_TRUE(source_window) << source_window.error();

    auto dragged = drag(*source_window, 150, 150, run->window, 640, 360);
    ASSERT_TRUE(dragged) << dragged.error();
    auto report = wait_for_script_report("file-drop", *run, step_timeout);
    ASSERT_TRUE(report) << report.error();
    const auto payload = nlohmann::json::parse(*report, nullptr, false);
    ASSERT_TRUE(payload.is_object()) << *report;
    EXPECT_EQ(payload["seen"], nlohmann::json({"over", "drop"})) << *report;
    EXPECT_EQ(payload["drop"]["paths"], nlohmann::json({file.string()})) << *report;

    site().release("/api/ping");
    close_and_expect_clean_exit(run->window, run->app);
}

// A frame holding one link that fills it: `javascript:` code that reports and would replace the
// frame's document, and a report of the middle click itself.
SiteResponse javascript_link_frame() {
    return {200,
            "text/html; charset=utf-8",
            "<!DOCTYPE html><html><body style=\"margin:0\"><script>\n"
            "function report(event) { fetch('/report?event=' + event + '-' + "
            "location.hostname.split('.')[0], { cache: 'no-store' }); }\n"
            "</script><a href=\"javascript:report('frame-javascript'),'replaced'\" "
            "onauxclick=\"report('frame-auxclick')\" "
            "style=\"display:block;width:100%;height:100vh;background:#f0c040\">frame</a>"
            "</body></html>\n",
            {{"Cache-Control", "no-store"}}};
}

TEST_F(PageInteraction, AMiddleClickOnALinkLeavesThePageAndEveryFrame) {
    const std::string frame_style =
        "style=\"position:fixed;left:520px;width:400px;height:" + std::to_string(block_height) +
        "px;border:0;top:";
    site().serve(
        "/",
        driver_page("Game", "#406030",
                    "<a id=\"lobby\" class=\"block\" " + block_style(0) +
                        " href=\"/lobby\" onauxclick=\"report('auxclick')\">lobby</a>\n"
                        "<a id=\"away\" class=\"block\" " +
                        block_style(1) + " href=\"https://" + test_hosts().outside +
                        "/away\" onauxclick=\"report('auxclick-away')\">away</a>\n"
                        // A page that keeps the click from the shell's link script.
                        "<a id=\"hidden\" class=\"block\" " +
                        block_style(2) +
                        " href=\"/lobby\" onauxclick=\"event.stopPropagation(); "
                        "report('auxclick-hidden')\">hidden</a>\n"
                        // A `javascript:` link, which runs without a navigation, inside an element
                        // that keeps the click from the window.
                        "<div class=\"block\" " +
                        block_style(3) +
                        " onauxclick=\"event.stopPropagation(); report('auxclick-script')\">"
                        "<a href=\"javascript:report('javascript'),'replaced'\" "
                        "style=\"display:block;height:100%\">script</a></div>\n"
                        // The same in frames of the site's own host and of another allowed host.
                        "<iframe src=\"/frame\" " +
                        frame_style + std::to_string(block_top(0)) +
                        "px\"></iframe>\n"
                        "<iframe src=\"https://" +
                        test_hosts().site_www + "/frame\" " + frame_style +
                        std::to_string(block_top(1)) + "px\"></iframe>\n"));
    site().serve("/lobby", colour_page("Lobby", "#c0c0c0"));
    site().serve("/frame", javascript_link_frame());
    ASSERT_NO_FATAL_FAILURE(open_window());
    const int frame_x = 520 + 200;
    const std::string site_label =
        test_hosts().site_app_host.substr(0, test_hosts().site_app_host.find('.'));

    struct Click {
        int x;
        int y;
        std::string event;
    };
    for (const Click& c : {Click{block_centre_x, block_centre_y(0), "auxclick"},
                           Click{block_centre_x, block_centre_y(1), "auxclick-away"},
                           Click{block_centre_x, block_centre_y(2), "auxclick-hidden"},
                           Click{block_centre_x, block_centre_y(3), "auxclick-script"},
                           Click{frame_x, block_centre_y(0), "frame-auxclick-" + site_label},
                           Click{frame_x, block_centre_y(1), "frame-auxclick-www"}}) {
        SCOPED_TRACE(c.event);
        auto clicked = click(window(), c.x, c.y, {}, 2);
        ASSERT_TRUE(clicked) << clicked.error();
        auto seen = wait_for_report(c.event);
        ASSERT_TRUE(seen) << seen.error();
    }
    // The page that took the first command still takes them: the window never left it, and no
    // link's script ran, in the page or in a frame.
    ASSERT_TRUE(driver().send("stay"));
    EXPECT_EQ(driver().pages(), 1u);
    EXPECT_EQ(reports_of("javascript"), 0u);
    EXPECT_EQ(reports_of("frame-javascript-" + site_label), 0u);
    EXPECT_EQ(reports_of("frame-javascript-www"), 0u);
    EXPECT_TRUE(site().requests_matching(request_to(test_hosts().site_app_host, "/lobby")).empty());
    EXPECT_TRUE(launcher_calls().empty());
    EXPECT_EQ(x().top_level_windows().size(), 1u);
    close_window();
}

// A page with a drop zone (block 0) that takes drops of addresses and reports them; the rest of
// the page takes no drop.
SiteResponse drop_zone_page(const std::string& dropped) {
    return driver_page(
        "Drops", "#304060",
        "<div id=\"zone\" class=\"block\" " + block_style(0) +
            "></div>\n<script>\n"
            "const dropped = " +
            nlohmann::json(dropped).dump() +
            ";\n"
            "const zone = document.getElementById('zone');\n"
            "zone.addEventListener('dragover', (e) => e.preventDefault());\n"
            "zone.addEventListener('drop', (e) => {\n"
            "  e.preventDefault();\n"
            "  const url = e.dataTransfer.getData('text/uri-list').trim();\n"
            "  report(url.startsWith(dropped + '?') ? 'drop-' + url.slice(dropped.length + 1)\n"
            "                                       : 'drop-unexpected');\n"
            "});\n"
            "</script>\n");
}

TEST_F(PageInteraction, AddressesDraggedInReachThePageAsDataAndNeverLoad) {
    const std::string dropped = "https://" + test_hosts().site_app_host + "/dropped";
    site().serve("/", drop_zone_page(dropped));
    site().serve("/dropped", colour_page("Dropped", "#c0c0c0"));
    ASSERT_NO_FATAL_FAILURE(open_window());

    // A browser's link as only _NETSCAPE_URL, and as a list of addresses: each dropped first
    // where the page takes no drop (nothing may happen), then onto the page's drop zone.
    for (const std::string kind : {"netscape-url", "uri-list"}) {
        SCOPED_TRACE(kind);
        const std::string title = "drag source " + kind;
        auto source = Process::spawn({{TESSARYN_E2E_DRAG_SOURCE, title, kind, dropped + "?" + kind},
                                      session_environment(),
                                      {},
                                      {}});
        ASSERT_TRUE(source) << source.error();
        auto source_window = x().wait_for_window(title, source->pid(), window_timeout);
        ASSERT_TRUE(source_window) << source_window.error();
        auto ignored = drag(*source_window, 150, 150, window(), block_centre_x, block_centre_y(3));
        ASSERT_TRUE(ignored) << ignored.error();
        auto taken = drag(*source_window, 150, 150, window(), block_centre_x, block_centre_y(0));
        ASSERT_TRUE(taken) << taken.error();
        auto seen = wait_for_report("drop-" + kind);
        EXPECT_TRUE(seen) << seen.error() << "\nrequests:" << describe_requests(site().requests());
        source->kill_group();
    }
    ASSERT_TRUE(driver().send("stay"));
    EXPECT_EQ(driver().pages(), 1u);
    EXPECT_EQ(reports_of("drop-unexpected"), 0u);
    EXPECT_TRUE(
        site().requests_matching(request_to(test_hosts().site_app_host, "/dropped")).empty());
    EXPECT_TRUE(launcher_calls().empty());
    close_window();
}

// The save dialog's title, as the program names it.
constexpr std::string_view save_dialog_title = "İndirilen dosyayı kaydet";

// Every regular file below `root` whose content holds `marker`.
std::vector<std::filesystem::path> files_holding(const std::filesystem::path& root,
                                                 std::string_view marker) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && read_file(entry.path()).find(marker) != std::string::npos) {
            found.push_back(entry.path());
        }
    }
    return found;
}

TEST_F(PageInteraction, DownloadsAskWhereToSaveAndWriteOnlyWhatThePlayerChose) {
    // The player's download folder, as the desktop names it.
    const std::filesystem::path downloads = home() / "Oyun Kayıtları";
    std::filesystem::create_directories(downloads);
    ASSERT_TRUE(write_file(artifacts() / "config" / "user-dirs.dirs",
                           "XDG_DOWNLOAD_DIR=\"$HOME/Oyun Kayıtları\"\n"));
    const std::string attachment_body = "attachment " + random_token();
    const std::string archive_body = "archive " + random_token();
    const std::string export_body = "export " + random_token();
    site().serve("/save.bin",
                 SiteResponse{200,
                              "application/octet-stream",
                              attachment_body,
                              {{"Content-Disposition", "attachment; filename=\"../../x.bin\""},
                               {"Cache-Control", "no-store"}}});
    // An answer the engine cannot show, without a word about saving it.
    site().serve("/saves.zip", SiteResponse{200, "application/zip", archive_body, {}});
    // A game's "export save": a blob with a link's download attribute, clicked by script.
    const std::string export_script = "const blob = new Blob([" +
                                      nlohmann::json(export_body).dump() +
                                      "], {type: 'application/json'});\n"
                                      "const a = document.createElement('a');\n"
                                      "a.href = URL.createObjectURL(blob);\n"
                                      "a.download = '../saves/slot 1.json';\n"
                                      "document.body.appendChild(a);\n"
                                      "a.click();\n";
    site().serve(
        "/", driver_page("Downloads", "#603040",
                         "<button id=\"export\" class=\"block\" " + block_style(0) +
                             " onclick=\"exportSave()\">export</button>\n" +
                             link("attachment", "/save.bin") + link("archive", "/saves.zip") +
                             "<script>function exportSave() {\n" + export_script + "}</script>\n"));
    ASSERT_NO_FATAL_FAILURE(open_window());
    const std::string base = "https://" + test_hosts().site_app_host;

    // Waits for the save dialog of the download of `body` and answers it with `key`, as the
    // player would.
    const auto answer_save_dialog = [&](std::string_view step, const std::string& body,
                                        const std::string& key) {
        auto dialog = x().wait_for_window(save_dialog_title, std::nullopt, step_timeout);
        ASSERT_TRUE(dialog) << step << ": " << dialog.error();
        // Nothing of the download is on the disk while the player decides.
        EXPECT_EQ(files_holding(artifacts(), body), std::vector<std::filesystem::path>()) << step;
        auto screenshot_taken = screenshot(std::string(step) + "-dialog");
        EXPECT_TRUE(screenshot_taken) << screenshot_taken.error();
        auto pressed = press_keys(*dialog, {key});
        ASSERT_TRUE(pressed) << pressed.error();
        EXPECT_TRUE(wait_until(
            [&] {
                return std::ranges::none_of(x().top_level_windows(), [](const auto& window) {
                    return window.title == save_dialog_title;
                });
            },
            step_timeout))
            << step << ": the save dialog stays";
    };

    // The player's click on the game's export button; the dialog proposes the page's name
    // without its path, in the download folder, and Return saves it there.
    auto clicked = click(window(), block_centre_x, block_centre_y(0));
    ASSERT_TRUE(clicked) << clicked.error();
    ASSERT_NO_FATAL_FAILURE(answer_save_dialog("export", export_body, "Return"));
    auto line = wait_for_log_line("[INFO] indirme kaydedildi: blob:" + base + "/", step_timeout);
    ASSERT_TRUE(line) << line.error();
    const std::filesystem::path exported = downloads / "slot 1.json";
    EXPECT_NE(line->find(" -> " + exported.string()), std::string::npos) << *line;
    EXPECT_TRUE(wait_until([&] { return read_file(exported) == export_body; }, step_timeout))
        << exported;

    // An attachment: the player cancels, and nothing is written.
    ASSERT_TRUE(driver().send("click attachment"));
    ASSERT_NO_FATAL_FAILURE(answer_save_dialog("attachment", attachment_body, "Escape"));
    line = wait_for_log_line("[INFO] indirme iptal edildi: " + base + "/save.bin", step_timeout);
    EXPECT_TRUE(line) << line.error();

    // An answer the engine cannot show goes to the same dialog, and the page stays.
    ASSERT_TRUE(driver().send("click archive"));
    ASSERT_NO_FATAL_FAILURE(answer_save_dialog("archive", archive_body, "Return"));
    line = wait_for_log_line("[INFO] indirme kaydedildi: " + base + "/saves.zip -> " +
                                 (downloads / "saves.zip").string(),
                             step_timeout);
    EXPECT_TRUE(line) << line.error();
    EXPECT_TRUE(wait_until([&] { return read_file(downloads / "saves.zip") == archive_body; },
                           step_timeout));
    ASSERT_TRUE(driver().send("stay"));
    EXPECT_EQ(driver().pages(), 1u);
    close_window();

    // What the player chose is all there is: no trace of the cancelled attachment anywhere.
    EXPECT_EQ(files_holding(artifacts(), attachment_body), std::vector<std::filesystem::path>());
    std::vector<std::string> saved;
    for (const auto& entry : std::filesystem::directory_iterator(downloads)) {
        saved.push_back(entry.path().filename().string());
    }
    std::ranges::sort(saved);
    EXPECT_EQ(saved, (std::vector<std::string>{"saves.zip", "slot 1.json"}));
}

TEST_F(PageInteraction, TheContextMenuOnALinkNeitherDownloadsNorOpensWindows) {
    const std::string target = "https://" + test_hosts().outside + "/file.bin";
    site().serve("/", driver_page("Menu", "#305030",
                                  "<a id=\"file\" class=\"block\" " + block_style(0) + " href=\"" +
                                      target + "\">file</a>\n"));
    ASSERT_NO_FATAL_FAILURE(open_window());

    // Every entry of the trimmed menu in turn: none may fetch the link from the outside host or
    // open a window; following it in the window is refused and handed to the browser.
    constexpr int entries_tried = 4;
    for (int position = 1; position <= entries_tried; ++position) {
        SCOPED_TRACE(position);
        auto opened = click(window(), block_centre_x, block_centre_y(0), {}, 3);
        ASSERT_TRUE(opened) << opened.error();
        usleep(500'000);
        std::vector<std::string> keys(static_cast<std::size_t>(position), "Down");
        keys.push_back("Return");
        auto chosen = press_keys(window(), keys);
        ASSERT_TRUE(chosen) << chosen.error();
        usleep(500'000);
        auto escaped = press_keys(window(), {"Escape"});
        ASSERT_TRUE(escaped) << escaped.error();
    }
    ASSERT_TRUE(driver().send("stay"));
    EXPECT_EQ(driver().pages(), 1u);
    EXPECT_TRUE(site().requests_matching(request_to(test_hosts().outside, "/file.bin")).empty());
    EXPECT_EQ(x().top_level_windows().size(), 1u);
    for (const auto& call : launcher_calls()) {
        EXPECT_EQ(call, std::vector<std::string>{target});
    }
    close_window();
}

}  // namespace
}  // namespace tessaryn::e2e
