/*
 * Checks, as text and without running it, the JavaScript that the bridge prepares for a page. The
 * same sample inputs feed the first two tests: one fixes the order of the assembled scripts, the
 * other swaps in labels full of awkward characters and looks at how they were escaped. Both refer
 * to scripts by index, so a script added or moved in the assembly shifts the numbers they use. The
 * remaining tests call the smaller text helpers directly.
 */
#include "bridge/page_scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/json_literal.h"

namespace tessaryn::bridge {
namespace {

PageScriptInputs inputs() {
    return PageScriptInputs{
        "0123456789abcdefghij", "main", "main", {"/* first module */", "/* second module */"}};
}

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

TEST(PageScripts, ComeInInjectionOrder) {
    const auto scripts = assemble_page_scripts(inputs());
    // What identifies each script, in the order the engine must run them.
    const std::vector<std::string_view> markers = {
        "Object.defineProperty(window, 'ipc'",
        "'__TESSARYN_PRESENT__'",
        "Object.defineProperty(internals, 'postMessage'",
        "'metadata'",
        "define(internals, 'invoke'",
        "(function () { /* first module */ })();",
        "(function () { /* second module */ })();",
        "Object.defineProperty(plugins, 'path'",
        "'__TESSARYN_EVENT_MODULE__'",
        "data-tessaryn-drag-region",
        "function build() {",
    };
    // This must stop the test on a mismatch, because the loop below uses marker positions to index
    // the scripts.
    ASSERT_EQ(scripts.size(), markers.size());
    for (std::size_t i = 0; i < markers.size(); ++i) {
        EXPECT_TRUE(contains(scripts[i], markers[i])) << "script " << i << " lacks " << markers[i];
    }
    // The page API's builder holds the core API, then its module members, in their order.
    const std::string& api = scripts.back();
    std::size_t previous = 0;
    for (std::string_view part :
         {"window.__TESSARYN__ = {", "Object.defineProperty(api, 'log'",
          "Object.defineProperty(api, 'notification'", "Object.defineProperty(api, 'opener'",
          "Object.defineProperty(api, 'os'", "Object.defineProperty(api, 'store'",
          "Object.defineProperty(api, 'updater'"}) {
        // Each search starts at the previous match, so a part that stands only before it counts as
        // missing. After a miss the position stays put, which keeps one failure from spoiling the
        // searches that follow.
        const std::size_t found = api.find(part, previous);
        EXPECT_NE(found, std::string::npos) << part << " missing or out of order";
        previous = found == std::string::npos ? previous : found;
    }
    // Indices 5 to 9 run from the first module to the drag region script. The function around each
    // keeps its local declarations out of the page's global scope.
    for (std::size_t i = 5; i < 10; ++i) {
        EXPECT_TRUE(scripts[i].starts_with("(function () { ")) << i;
        EXPECT_TRUE(scripts[i].ends_with(" })();")) << i;
    }
}

TEST(PageScripts, EveryPlaceholderIsFilledWithAJsonLiteral) {
    PageScriptInputs hostile = inputs();
    hostile.window_label = "ma\"in</script>\u2028";
    hostile.webview_label = "view'\\";
    const auto scripts = assemble_page_scripts(hostile);
    for (const std::string& script : scripts) {
        EXPECT_FALSE(contains(script, "__TESSARYN_TEMPLATE_")) << script.substr(0, 200);
    }
    EXPECT_TRUE(contains(scripts[2], "const invokeKey = \"0123456789abcdefghij\";"));
    EXPECT_TRUE(contains(scripts[2],
                         R"({"callback":"Tessaryn-Callback","error":"Tessaryn-Error",)"
                         R"("invokeKey":"Tessaryn-Invoke-Key","response":"Tessaryn-Response"})"));
    EXPECT_TRUE(contains(scripts[3], R"(label: "ma\"in</script>\u2028")"));
    EXPECT_TRUE(contains(scripts[3], R"(label: "view'\\")"));
    EXPECT_TRUE(contains(scripts[4], "const osName = \"linux\";"));
    EXPECT_TRUE(contains(scripts[4], "const schemeWord = \"http\";"));
    EXPECT_TRUE(contains(scripts[4], "const patternWord = \"direct\";"));
    EXPECT_TRUE(contains(scripts[4], "const freezePrototype = false;"));
    // The invoke key is held by the transport alone.
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        // Comparing with i == 2 demands both the key's presence in script 2 and its absence
        // elsewhere.
        EXPECT_EQ(contains(scripts[i], "0123456789abcdefghij"), i == 2) << i;
    }
}

TEST(PageScripts, OsInformationObjectHoldsTheFacts) {
    const nlohmann::json facts = {{"eol", "\n"}, {"version", "12.0.0"}, {"os_type", "linux"}};
    const std::string script = os_info_script(facts);
    EXPECT_TRUE(contains(script, "Object.freeze(" + json_literal(facts) + ")")) << script;
}

TEST(FillTemplate, ReplacesInOnePassAndLeavesUnknownNames) {
    // The value of X looks like a placeholder itself. A second pass over the result would turn it
    // into "a 2 b 2 c".
    EXPECT_EQ(fill_template("a __TESSARYN_TEMPLATE_X__ b __TESSARYN_TEMPLATE_Y_Z__ c",
                            {{"X", "__TESSARYN_TEMPLATE_Y_Z__"}, {"Y_Z", "2"}}),
              "a __TESSARYN_TEMPLATE_Y_Z__ b 2 c");
    // A prefix with no name or closing underscores after it stays as it is, too.
    EXPECT_EQ(fill_template("__TESSARYN_TEMPLATE_UNKNOWN__ __TESSARYN_TEMPLATE_", {}),
              "__TESSARYN_TEMPLATE_UNKNOWN__ __TESSARYN_TEMPLATE_");
    EXPECT_EQ(wrap_module_script("x();\n"), "(function () { x();\n })();");
}

}  // namespace
}  // namespace tessaryn::bridge
