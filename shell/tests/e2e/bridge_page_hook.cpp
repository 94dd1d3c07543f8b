// Test-only: preloaded (LD_PRELOAD) into tessaryn by the bridge's end-to-end tests, it gives
// every web view one more user script, the text of the file named by
// $TESSARYN_E2E_PAGE_SCRIPT, run in the top frame at document end, after the shell's own
// scripts. It is how a test reaches the embedded start page, which it does not serve. The
// product never loads it.
#include <dlfcn.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using AddScript = void (*)(WebKitUserContentManager*, WebKitUserScript*);

constexpr const char* added_key = "tessaryn-e2e-page-hook";

std::string test_script() {
    const char* path = std::getenv("TESSARYN_E2E_PAGE_SCRIPT");
    if (path == nullptr) {
        return {};
    }
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

extern "C" void webkit_user_content_manager_add_script(WebKitUserContentManager* manager,
                                                       WebKitUserScript* script) {
    static const auto real =
        reinterpret_cast<AddScript>(dlsym(RTLD_NEXT, "webkit_user_content_manager_add_script"));
    real(manager, script);
    if (g_object_get_data(G_OBJECT(manager), added_key) != nullptr) {
        return;
    }
    g_object_set_data(G_OBJECT(manager), added_key, manager);
    const std::string source = test_script();
    if (source.empty()) {
        return;
    }
    WebKitUserScript* extra =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    real(manager, extra);
    webkit_user_script_unref(extra);
}
