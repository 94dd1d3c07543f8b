// The page scripts run in a JavaScriptCore context that stands in for a page: a few stubs
// (fetch, the message handler, timers, events) record what the scripts do.
#include <jsc/jsc.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/events.h"
#include "bridge/page_scripts.h"
#include "support/print_to.h"

namespace tessaryn::bridge {
namespace {

using test::PrintTo;

// Each fetch is recorded with its resolve and reject functions and stays pending until a test
// calls one of them, mostly through answer(). The response made there has no HTTP status, so only
// the Tessaryn-Response header tells success from failure. setTimeout ignores the delay and just
// stores the function; runTimers empties the list before it calls anything, so a timer set during
// a run waits for the next one. URL throws a TypeError on text without a scheme, as the real one
// does. fire() calls listeners in the order they were added.
constexpr const char* page_stubs = R"JS(
var window = globalThis;
var posted = [];
var fetches = [];
var logged = [];
var timers = [];
window.webkit = { messageHandlers: { ipc: { postMessage: function (m) { posted.push(m); } } } };
window.console = {
  warn: function () { logged.push('warn ' + Array.from(arguments).join(' ')); },
  error: function () { logged.push('error ' + Array.from(arguments).join(' ')); },
  log: function () {},
};
window.crypto = { getRandomValues: function (a) {
  for (var i = 0; i < a.length; i++) { a[i] = Math.floor(Math.random() * 4294967296); }
  return a;
} };
window.setTimeout = function (f) { timers.push(f); };
function runTimers() { timers.splice(0).forEach(function (f) { f(); }); }
function Headers(init) {
  this.values = {};
  for (var name in init || {}) { this.set(name, init[name]); }
}
Headers.prototype.set = function (n, v) { this.values[n.toLowerCase()] = String(v); };
Headers.prototype.get = function (n) {
  var v = this.values[n.toLowerCase()]; return v === undefined ? null : v;
};
window.fetch = function (url, init) {
  return new Promise(function (resolve, reject) {
    fetches.push({ url: url, init: init, resolve: resolve, reject: reject });
  });
};
function answer(request, status, contentType, body) {
  request.resolve({
    headers: new Headers({ 'Tessaryn-Response': status, 'Content-Type': contentType }),
    json: function () { return Promise.resolve(JSON.parse(body)); },
    text: function () { return Promise.resolve(body); },
    arrayBuffer: function () { return Promise.resolve(new ArrayBuffer(0)); },
  });
}
function URL(href) {
  var m = /^([a-z][a-z0-9+.-]*:)/i.exec(href);
  if (!m) { throw new TypeError('invalid URL'); }
  this.href = href; this.protocol = m[1].toLowerCase();
}
function Node() {}
function Element() {}
Element.prototype = Object.create(Node.prototype);
function element(name, attributes) {
  var e = new Element(); e.nodeName = name; e.attributes = attributes || {};
  e.hasAttribute = function (a) { return a in e.attributes; };
  e.getAttribute = function (a) { return a in e.attributes ? e.attributes[a] : null; };
  return e;
}
function listenable(target) {
  target.listeners = {};
  target.addEventListener = function (type, f) { (target.listeners[type] = target.listeners[type] || []).push(f); };
  target.fire = function (type, event) { (target.listeners[type] || []).forEach(function (f) { f(event); }); };
}
listenable(window);
window.document = {};
listenable(window.document);
function mouseEvent(properties) {
  var event = Object.assign({ button: 0, detail: 1, defaultPrevented: false, ctrlKey: false,
    shiftKey: false, altKey: false, metaKey: false, stopped: false, path: [] }, properties);
  event.preventDefault = function () { event.defaultPrevented = true; };
  event.stopImmediatePropagation = function () { event.stopped = true; };
  event.composedPath = function () { return event.path; };
  return event;
}
)JS";

// Gives each test a new context with the stubs and the page scripts loaded. Top-level "var" names
// stay in that context as globals, so a test can set a variable in one run() and read it in a
// later one.
class Page : public ::testing::Test {
  protected:
    void SetUp() override {
        m_context.reset(jsc_context_new());
        // The stubs go in before the page scripts, which then find window, fetch and the event
        // targets already there.
        load(page_stubs);
        // Tests look for these values again: the first comes back as the Tessaryn-Invoke-Key
        // header, the two labels in the metadata, and the version through the os module.
        PageScriptInputs inputs{"0123456789abcdefghij",
                                "main",
                                "main",
                                {std::string(link_click_script()),
                                 os_info_script({{"eol", "\n"}, {"version", "12.0.0"}}),
                                 std::string(notification_script())}};
        for (const std::string& script : assemble_page_scripts(inputs)) {
            load(script);
        }
        // Nothing reaches the shell as a page starts.
        load("var startup = fetches.splice(0);");
    }

    // The value is dropped, but evaluate() still reports an exception as a test failure.
    void load(const std::string& code) { evaluate(code); }

    // Runs `code` and gives its value as JSON.
    std::string run(const std::string& code) {
        std::unique_ptr<JSCValue, decltype(&g_object_unref)> value = evaluate(code);
        // undefined has no JSON form, so it gets a word of its own. A script that threw ends here
        // too, since evaluate() then gives null.
        if (!value || jsc_value_is_undefined(value.get())) {
            return "undefined";
        }
        // Strings keep their JSON quotes, so main comes back as "main" with the quotes included,
        // and indent 0 keeps objects on one line. The text belongs to the caller and is freed
        // below, after the copy.
        gchar* json = jsc_value_to_json(value.get(), 0);
        std::string text = json != nullptr ? json : "";
        g_free(json);
        return text;
    }

    // A thrown exception fails the test.
    std::unique_ptr<JSCValue, decltype(&g_object_unref)> evaluate(const std::string& code) {
        // The call hands over a reference, which the unique_ptr releases through g_object_unref.
        std::unique_ptr<JSCValue, decltype(&g_object_unref)> value(
            jsc_context_evaluate(m_context.get(), code.c_str(), static_cast<gssize>(code.size())),
            g_object_unref);
        if (JSCException* exception = jsc_context_get_exception(m_context.get())) {
            // The report is written before the exception is cleared, because the context owns the
            // exception. Only the first 300 characters of the code are shown, as whole page
            // scripts pass through here as well.
            ADD_FAILURE() << jsc_exception_report(exception) << "\nin: " << code.substr(0, 300);
            // An exception stays on the context until cleared; left there, it would be blamed on
            // the next script as well.
            jsc_context_clear_exception(m_context.get());
            return {nullptr, g_object_unref};
        }
        return value;
    }

    // The deleter is a function pointer with no default, so it has to be given even while there is
    // no context.
    std::unique_ptr<JSCContext, decltype(&g_object_unref)> m_context{nullptr, g_object_unref};
};

TEST_F(Page, GlobalsAreInPlaceAndReadOnly) {
    EXPECT_EQ(run("Object.isFrozen(window.ipc)"), "true");
    // Outside strict mode, writing to or deleting a read-only property fails without an exception.
    // The test therefore tries both and reads the property afterwards.
    EXPECT_EQ(run("window.ipc = 1; delete window.ipc; typeof window.ipc.postMessage"),
              "\"function\"");
    EXPECT_EQ(run("window.__TESSARYN_PRESENT__"), "true");
    EXPECT_EQ(run("window.__TESSARYN_INTERNALS__.metadata"),
              R"({"currentWindow":{"label":"main"},"currentWebview":{"label":"main"}})");
    EXPECT_EQ(run("window.__TESSARYN_OS__.version"), "\"12.0.0\"");
    EXPECT_EQ(run("window.__TESSARYN_INTERNALS__.plugins.path"), R"({"sep":"/","delimiter":":"})");
    EXPECT_EQ(
        run("window.__TESSARYN_INTERNALS__.plugins = {}; delete "
            "window.__TESSARYN_INTERNALS__.plugins; window.__TESSARYN_INTERNALS__.plugins.path"),
        R"({"sep":"/","delimiter":":"})");
    // Object.keys gives names in the order they were added, so this pins the order of the modules
    // as well as their names.
    EXPECT_EQ(run("Object.keys(window.__TESSARYN__)"),
              R"(["app","core","dpi","event","image","menu","mocks","path","tray","webview",)"
              R"("webviewWindow","window","log","notification","opener","os","store","updater"])");
    // Each module is held as firmly as the object around it: neither assignment nor delete may
    // take it away.
    EXPECT_EQ(run("window.__TESSARYN__.os = null; delete window.__TESSARYN__.os;"
                  "typeof window.__TESSARYN__.os"),
              "\"object\"");
    EXPECT_EQ(run("window.__TESSARYN__.os.version()"), "\"12.0.0\"");
    EXPECT_EQ(run("window.__TESSARYN_INTERNALS__.invoke = null; typeof "
                  "window.__TESSARYN_INTERNALS__.invoke"),
              "\"function\"");
}

// The page API costs a page nothing until the page reads it; then it is a plain property, as an
// assignment would have made it.
TEST_F(Page, ThePageApiIsBuiltWhenFirstReadAndThenHeldAsAPlainProperty) {
    // Five answers tell an accessor from a plain property. Before the first read there is a
    // getter, no value and no writable flag; afterwards the getter is gone and the other four are
    // true. Asking for the descriptor does not run the getter, so the check itself does not build
    // the API.
    const std::string descriptor =
        "var d = Object.getOwnPropertyDescriptor(window, '__TESSARYN__');"
        "[typeof d.get, 'value' in d, d.writable === true, d.enumerable, d.configurable]";
    EXPECT_EQ(run(descriptor), R"(["function",false,false,true,true])");
    // Listing the names of window must show the property without reading it; the next line is the
    // first real read.
    EXPECT_EQ(run("Object.keys(window).indexOf('__TESSARYN__') >= 0"), "true");
    EXPECT_EQ(run("typeof window.__TESSARYN__.app.getName"), "\"function\"");
    EXPECT_EQ(run(descriptor), R"(["undefined",true,true,true,true])");
    // Building the API must not send a command either.
    EXPECT_EQ(run("fetches.length"), "0");
}

TEST_F(Page, APageThatAssignsThePageApiFirstKeepsItsOwnValue) {
    // The property is still an accessor at this point, so the assignment has to replace it with
    // the page's value instead of being lost or building the API.
    EXPECT_EQ(run("window.__TESSARYN__ = 'own'; window.__TESSARYN__"), "\"own\"");
    EXPECT_EQ(run("Object.getOwnPropertyDescriptor(window, '__TESSARYN__').writable"), "true");
}

// Command names become camelCase function names: each "_" before a lower-case letter goes and
// the letter is capitalised; the function asks for the command's own name.
TEST_F(Page, CommandFunctionsAreNamedInCamelCase) {
    // The result follows the order in which the functions were added, not the order in the
    // pattern.
    EXPECT_EQ(
        run("Object.keys(window.__TESSARYN__.menu).filter(function (n) {"
            "  return /^(new|isChecked|removeAt|setAsHelpMenuForNsapp|createDefault)$/.test(n);"
            "})"),
        R"(["createDefault","isChecked","new","removeAt","setAsHelpMenuForNsapp"])");
    EXPECT_EQ(run("Object.keys(window.__TESSARYN__.menu).some(function (n) {"
                  "  return n.indexOf('_') >= 0; })"),
              "false");
    run("window.__TESSARYN__.menu.setAsHelpMenuForNsapp({ id: 1 });");
    // The request carries the name with its underscores: set_as_help_menu_for_nsapp became
    // setAsHelpMenuForNsapp only as a function name.
    EXPECT_EQ(run("fetches[fetches.length - 1].url"),
              "\"ipc://localhost/plugin%3Amenu%7Cset_as_help_menu_for_nsapp\"");
}

TEST_F(Page, InvokePostsToTheIpcSchemeAndSettlesOnTheAnswer) {
    // SetUp moved the requests made while loading into startup, so zero means that the scripts
    // sent none.
    EXPECT_EQ(run("startup.length"), "0");
    EXPECT_EQ(run("window.__TESSARYN_INTERNALS__.callbacks.size"), "0");
    // The first call gets no arguments and the second a Map nested in an object. JSON.stringify
    // alone would turn a Map into {}, so the body checked below shows that its entries were
    // carried over as {"k":1}.
    run("var results = []; var invoke = window.__TESSARYN_INTERNALS__.invoke;"
        "invoke('plugin:window|title').then(function (r) { results.push(r); });"
        "invoke('plugin:os|hostname', { a: new Map([['k', 1]]) }).catch(function (e) { "
        "results.push('refused: ' + e); });");
    EXPECT_EQ(run("fetches.length"), "2");
    EXPECT_EQ(run("fetches[0].url"), "\"ipc://localhost/plugin%3Awindow%7Ctitle\"");
    EXPECT_EQ(run("fetches[0].init.method"), "\"POST\"");
    // The body is itself JSON text, and run() encodes it once more; hence the escaped quotes.
    EXPECT_EQ(run("fetches[1].init.body"), R"("{\"a\":{\"k\":1}}")");
    EXPECT_EQ(run("var h = fetches[0].init.headers;"
                  "[h.get('Content-Type'), h.get('Tessaryn-Invoke-Key')]"),
              R"(["application/json","0123456789abcdefghij"])");
    // Four distinct callback ids, all registered until their call settles.
    EXPECT_EQ(run("var ids = fetches.flatMap(function (f) { return "
                  "[f.init.headers.get('Tessaryn-Callback'),"
                  " f.init.headers.get('Tessaryn-Error')]; }); new Set(ids).size"),
              "4");
    // Two calls with a success and an error callback each make four.
    EXPECT_EQ(run("window.__TESSARYN_INTERNALS__.callbacks.size"), "4");

    // Promise reactions run only after the script that settles them has ended, so the answers are
    // given in one run and the results read in the next.
    run("answer(fetches[0], 'ok', 'application/json', '\"Tessaryn\"');"
        "answer(fetches[1], 'error', 'application/json', '\"Command plugin:os|hostname not allowed "
        "by ACL\"');");
    EXPECT_EQ(run("results"),
              R"(["Tessaryn","refused: Command plugin:os|hostname not allowed by ACL"])");
    // A call uses only one of its two callbacks, yet both must go once it settles, or the map
    // would grow with each call.
    EXPECT_EQ(run("window.__TESSARYN_INTERNALS__.callbacks.size"), "0");
    // No callback is left by now, so 5 is unknown; such an id gives a warning and no exception.
    EXPECT_EQ(
        run("window.__TESSARYN_INTERNALS__.runCallback(5); logged"),
        R"(["warn Tessaryn: no callback with id 5; the page was probably reloaded while a call was running."])");
}

TEST_F(Page, AFailedSchemeRequestSwitchesToTheMessageChannelForGood) {
    // 255 is the largest byte, so a conversion to signed values would show up in the payload
    // below.
    run("var bytes = new Uint8Array([1, 2, 255]).buffer;"
        "window.__TESSARYN_INTERNALS__.invoke('plugin:path|join', bytes);");
    EXPECT_EQ(run("fetches[0].init.headers.get('Content-Type')"), "\"application/octet-stream\"");
    // The very buffer passed in is sent, neither copied nor turned into JSON.
    EXPECT_EQ(run("fetches[0].init.body === bytes"), "true");
    EXPECT_EQ(run("posted.length"), "0");

    // Plays a request that fails as a whole, as opposed to an answer that reports an error. The
    // script must log once and send the same call again through the message handler.
    run("fetches[0].reject(new TypeError('blocked'));");
    EXPECT_EQ(run("logged.length"), "1");
    // The message is JSON text and cannot hold raw bytes, so the buffer arrives as a list of
    // numbers. The key travels inside the message here, not in a header.
    EXPECT_EQ(
        run("var m = JSON.parse(posted[0]); [m.cmd, m.payload, m.options, m.invokeKey]"),
        R"(["plugin:path|join",[1,2,255],{"customSchemeFailed":true},"0123456789abcdefghij"])");
    EXPECT_EQ(run("typeof JSON.parse(posted[0]).callback"), "\"number\"");

    run("window.__TESSARYN_INTERNALS__.invoke('plugin:window|title', [3, 4]);");
    // Still the one request from before: after a failure the scheme is not tried again. The array,
    // which would have gone as bytes, is now sent as plain JSON.
    EXPECT_EQ(run("fetches.length"), "1");
    EXPECT_EQ(run("JSON.parse(posted[1]).payload"), "[3,4]");
}

TEST_F(Page, ByteArraysGoAsBytesOtherArraysAsJson) {
    // An array counts as bytes when each element is a number from 0 to 255. The first holds both
    // limits, the second a string, and the third is one above the range.
    run("var invoke = window.__TESSARYN_INTERNALS__.invoke;"
        "invoke('a', [0, 255]); invoke('b', ['x']); invoke('c', [256]);");
    EXPECT_EQ(run("fetches.map(function (f) { return f.init.headers.get('Content-Type'); })"),
              R"(["application/octet-stream","application/json","application/json"])");
    EXPECT_EQ(run("Array.from(fetches[0].init.body)"), "[0,255]");
    EXPECT_EQ(run("fetches[1].init.body"), R"("[\"x\"]")");
}

TEST_F(Page, InvokesBeforeTheDispatcherExistsWaitAndLeaveInOrder) {
    // A fresh page whose internals object has no dispatcher yet, as with a slower messaging
    // pattern: only the core runs.
    const auto scripts = assemble_page_scripts(PageScriptInputs{"k", "main", "main", {}});
    // Replaces the context that SetUp filled, whose dispatcher would send the calls at once.
    m_context.reset(jsc_context_new());
    load(page_stubs);
    run("var sent = []; window.__TESSARYN_INTERNALS__ = { plugins: {}, ipc: undefined };");
    // The core is picked by its position in the list, so a script added in front of it moves this
    // index.
    run(scripts[4]);
    run("var invoke = window.__TESSARYN_INTERNALS__.invoke;"
        "invoke('first'); invoke('second'); runTimers();");
    // Nothing has left, and although two calls are waiting, a single timer is set for the next
    // try.
    EXPECT_EQ(run("[sent.length, timers.length]"), "[0,1]");
    run("window.__TESSARYN_INTERNALS__.ipc = function (m) { sent.push(m.cmd); };"
        "invoke('third'); runTimers();");
    // The third call finds the dispatcher and goes out at once, ahead of the two that still wait
    // for the timer. Those keep their own order, and no timer remains.
    EXPECT_EQ(run("[sent, timers.length]"), R"([["third","first","second"],0])");
}

TEST_F(Page, EventsReachTheRegisteredCallback) {
    run("var heard = []; var handler = window.__TESSARYN_INTERNALS__.transformCallback("
        "function (e) { heard.push(e); });");
    // transformCallback gives a number, which run() returns as text; it is turned back into an
    // integer for listen_script.
    const std::string handler = run("handler");
    run(listen_script("score", 7, static_cast<std::uint32_t>(std::stoul(handler))));
    // Listener 8 was not registered, so it is passed over and the event is heard once, by listener
    // 7.
    run(emit_script("score", {{"points", 3}}, {7, 8}));
    EXPECT_EQ(run("heard"), R"([{"event":"score","payload":{"points":3},"id":7}])");
    run(unlisten_script("score", 7));
    // The listener is gone, so this event must leave the count at 1.
    run(emit_script("score", nullptr, {7}));
    EXPECT_EQ(run("heard.length"), "1");
    // Removing a listener also drops its callback, which nothing could call any more.
    EXPECT_EQ(run("window.__TESSARYN_INTERNALS__.callbacks.has(handler)"), "false");
}

// Each listener is registered and removed on its own, under its event's exact name.
TEST_F(Page, ListenersAreAddedAndRemovedOneByOne) {
    // Each entry in heard joins the tag, the event name and the listener id, so it shows which
    // function ran and what it was given.
    run("var heard = []; var callbacks = window.__TESSARYN_INTERNALS__.callbacks;"
        "function handler(tag) { return window.__TESSARYN_INTERNALS__.transformCallback("
        "  function (e) { heard.push(tag + ' ' + e.event + ' ' + e.id); }); }"
        "var first = handler('first'); var second = handler('second'); var odd = handler('odd');");
    const auto id_of = [this](const char* name) {
        return static_cast<std::uint32_t>(std::stoul(run(name)));
    };
    // Quotes and backslashes are the shell's to refuse; the scripts keep them as data.
    const std::string odd_event = "a\"b\\c');heard.push('injected";
    run(listen_script("score", 7, id_of("first")));
    run(listen_script("score", 8, id_of("second")));
    run(listen_script(odd_event, 9, id_of("odd")));
    EXPECT_EQ(run("Object.keys(window.__TESSARYN_EVENT_LISTENERS__)"),
              R"(["score","a\"b\\c');heard.push('injected"])");
    // Listener 9 belongs to the other event, so its id in this list has no effect here.
    run(emit_script("score", nullptr, {7, 8, 9}));
    run(emit_script(odd_event, nullptr, {9}));
    EXPECT_EQ(run("heard"),
              R"(["first score 7","second score 8","odd a\"b\\c');heard.push('injected 9"])");

    run(unlisten_script("score", 7));
    // Object keys are strings, so listener 8 comes back in quotes.
    EXPECT_EQ(run("Object.keys(window.__TESSARYN_EVENT_LISTENERS__.score)"), R"(["8"])");
    EXPECT_EQ(run("[callbacks.has(first), callbacks.has(second), callbacks.has(odd)]"),
              "[false,true,true]");
    // Removing again, or from an event nobody listens to, changes nothing and throws nothing.
    run(unlisten_script("score", 7));
    run(unlisten_script("never", 1));
    run("heard = [];");
    run(emit_script("score", nullptr, {7, 8}));
    EXPECT_EQ(run("heard"), R"(["second score 8"])");
    // Removing a listener from an unknown event must not leave an empty entry behind for it.
    EXPECT_EQ(run("'never' in window.__TESSARYN_EVENT_LISTENERS__"), "false");
}

TEST_F(Page, NotificationPermissionIsDefaultAndReadOnly) {
    // The permission is asked for once, when the page first reads it; refusing the question
    // leaves it alone.
    EXPECT_EQ(run("Notification.permission"), "\"default\"");
    // The setter throws, unlike the read-only globals, so the script catches the exception and
    // keeps its message.
    EXPECT_EQ(run("var message = ''; try { Notification.permission = 'granted'; } catch (e) {"
                  " message = e.message; } [message, Notification.permission]"),
              R"(["Readonly property","default"])");
    EXPECT_EQ(run("Object.getOwnPropertyDescriptor(Notification, 'permission').enumerable"),
              "true");
    // The permission has been read twice by now, but only the first read sends a request.
    EXPECT_EQ(run("fetches.map(function (f) { return f.url; })"),
              R"(["ipc://localhost/plugin%3Anotification%7Cis_permission_granted"])");
    // shift() takes this request off the list, so fetches[0] further down is the one for the
    // notification.
    run("answer(fetches.shift(), 'error', 'application/json', '\"refused\"');");
    EXPECT_EQ(run("Notification.permission"), "\"default\"");

    // The constructor works on the caller's own object: it adds the title and then freezes it, as
    // the next check reads from options itself.
    run("var options = { body: 'b' }; new Notification('t', options);");
    EXPECT_EQ(run("[Object.isFrozen(options), options.title]"), R"([true,"t"])");
    EXPECT_EQ(run("fetches[0].init.body"), R"("{\"options\":{\"body\":\"b\",\"title\":\"t\"}}")");
    run("answer(fetches[0], 'error', 'application/json', '\"refused\"');");

    run("var outcome = ''; Notification.requestPermission().catch(function (e) { outcome = e; });");
    // The answered notification request stays in the list, so the permission request is the
    // second.
    EXPECT_EQ(run("fetches.length"), "2");
    run("answer(fetches[1], 'error', 'application/json', '\"Command "
        "plugin:notification|request_permission not allowed by ACL\"');");
    EXPECT_EQ(run("[outcome, Notification.permission]"),
              R"(["Command plugin:notification|request_permission not allowed by ACL","default"])");
}

struct ClickCase {
    const char* name;
    const char* event;  // properties of the click or auxclick; `link` is the <a> element
    bool cancelled;     // the engine does not follow the link
    bool requested;     // the opener module is asked to open it
};

// Taking Page as its base gives every row a fresh context, so no click sees requests from another
// row.
class LinkClicks : public Page, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(LinkClicks, FollowTheRule) {
    // The links differ in one respect each: no target, a new-window target, a data: address, an
    // href that is no URL, and an empty one. Node names appear as both "a" and "A", so the lookup
    // must accept either.
    run("var link = element('a'); link.href = 'https://elsewhere.example/x'; link.target = '';"
        "var blank = element('A'); blank.href = 'https://elsewhere.example/x'; blank.target = "
        "'_blank';"
        "var data = element('a'); data.href = 'data:text/html,x'; data.target = '_blank';"
        "var bad = element('a'); bad.href = 'not a url'; bad.target = '_blank';"
        "var empty = element('a'); empty.href = ''; empty.target = '_blank';"
        "var span = element('span');"
        "var before = fetches.length;");
    // The row's text is pasted in as an object literal. Rows without a type count as a click. An
    // exception from a listener is noted on the event, so the checks below still look at what the
    // click did.
    run(std::string("var event = mouseEvent(") + GetParam().event +
        ");"
        "var cancelledBefore = event.defaultPrevented;"
        "try { window.fire(event.type || 'click', event); } catch (e) { event.threw = true; }");
    // An event may arrive already cancelled, as in CancelledByThePage. Only a change from not
    // cancelled to cancelled counts as the script's doing.
    EXPECT_EQ(run("event.defaultPrevented && !cancelledBefore"),
              GetParam().cancelled ? "true" : "false");
    EXPECT_EQ(run("fetches.length - before"), GetParam().requested ? "1" : "0");
    if (GetParam().requested) {
        EXPECT_EQ(run("fetches[before].url"), "\"ipc://localhost/plugin%3Aopener%7Copen_url\"");
        EXPECT_EQ(run("fetches[before].init.body"),
                  R"("{\"url\":\"https://elsewhere.example/x\"}")");
    }
}

// A link leaves for the opener when it targets a new window or when Ctrl or Shift is held. Alt,
// Meta, another button or an earlier cancellation rule that out even for a new-window target.
// Paths run from the innermost element outwards, so BlankTarget is a click on a span inside the
// link.
INSTANTIATE_TEST_SUITE_P(
    Rule, LinkClicks,
    ::testing::Values(
        ClickCase{"BlankTarget", "{ path: [span, blank] }", true, true},
        ClickCase{"CtrlClick", "{ path: [link], ctrlKey: true }", true, true},
        ClickCase{"ShiftClick", "{ path: [link], shiftKey: true }", true, true},
        ClickCase{"PlainClick", "{ path: [link] }", false, false},
        ClickCase{"AltHeld", "{ path: [blank], altKey: true }", false, false},
        ClickCase{"MetaHeld", "{ path: [blank], metaKey: true }", false, false},
        ClickCase{"MiddleButtonClickEvent", "{ path: [blank], button: 1 }", false, false},
        // The frame guard's, in every frame (below).
        ClickCase{"MiddleButton", "{ type: 'auxclick', path: [link], button: 1 }", false, false},
        ClickCase{"CancelledByThePage", "{ path: [blank], defaultPrevented: true }", false, false},
        ClickCase{"NoLink", "{ path: [span] }", false, false},
        ClickCase{"DataAddress", "{ path: [data] }", false, false},
        ClickCase{"EmptyHref", "{ path: [empty] }", false, false},
        ClickCase{"UnparsableHref", "{ path: [bad] }", false, false}),
    [](const auto& row) { return std::string(row.param.name); });

// The frame guard alone, as every frame gets it: its listeners on the window see each event first.
constexpr const char* frame_stubs = R"JS(
var window = globalThis;
var Node = { ELEMENT_NODE: 1 };
var listeners = {};
window.addEventListener = function (type, f, capture) {
  if (capture !== true) { throw new Error('the guard listens in the capture phase: ' + type); }
  (listeners[type] = listeners[type] || []).push(f);
};
function element(name, properties) {
  var e = Object.assign({ nodeType: 1, nodeName: name, parentNode: null, isContentEditable: false,
                          readOnly: false, disabled: false, attributes: {} }, properties);
  e.getAttribute = function (a) { return a in e.attributes ? e.attributes[a] : null; };
  return e;
}
var page = element('BODY');
var text = { nodeType: 3, parentNode: page };
var field = element('INPUT', { parentNode: page });
var locked = element('INPUT', { parentNode: page, readOnly: true });
var box = element('INPUT', { parentNode: page, attributes: { type: 'checkbox' } });
var notes = element('TEXTAREA', { parentNode: page });
var editor = element('DIV', { parentNode: page, isContentEditable: true });
function fire(type, properties) {
  var event = Object.assign({ type: type, button: 0, defaultPrevented: false, dataTransfer: null,
                              target: page }, properties);
  event.preventDefault = function () { event.defaultPrevented = true; };
  (listeners[type] || []).forEach(function (f) { f(event); });
  return event.defaultPrevented;
}
function dragged(types) { return { types: types }; }
var address = dragged(['text/plain', 'text/html', 'text/uri-list']);
)JS";

struct GuardCase {
    const char* name;
    // The statements run as one script, whose value is that of the last fire() call: true if the
    // event was cancelled.
    const char* events;  // fire(...) calls; the value of the last one is checked
    bool cancelled;
};

class FrameGuard : public Page, public ::testing::WithParamInterface<GuardCase> {
  protected:
    // Does not call Page::SetUp, so the guard runs without the other page scripts. The stubs must
    // come first because the guard adds its listeners while loading, and their addEventListener
    // throws unless the capture phase is asked for; that exception would fail the test.
    void SetUp() override {
        m_context.reset(jsc_context_new());
        load(frame_stubs);
        load(std::string(frame_guard_script()));
    }
};

TEST_P(FrameGuard, CancelsMiddleClicksAndKeepsAddressesDraggedInForThePage) {
    EXPECT_EQ(run(GetParam().events), GetParam().cancelled ? "true" : "false");
}

// A drag counts as an address when its types include text/uri-list; plain text is left alone.
// Targets that take typed text keep the drop, while a read-only field, a checkbox and the page
// itself do not. After dragstart the drag is the page's own and passes, until dragend, drop or
// mousemove ends that state. In AfterThePagesDragDropped the drop clears it, so the dragover that
// follows is cancelled again.
INSTANTIATE_TEST_SUITE_P(
    Events, FrameGuard,
    ::testing::Values(
        GuardCase{"MiddleClick", "fire('auxclick', { button: 1 })", true},
        GuardCase{"RightClick", "fire('auxclick', { button: 2 })", false},
        GuardCase{"AddressEntering", "fire('dragenter', { dataTransfer: address })", true},
        GuardCase{"AddressOver", "fire('dragover', { dataTransfer: address, target: text })", true},
        GuardCase{"AddressDropped", "fire('drop', { dataTransfer: address })", true},
        GuardCase{"TextOnly", "fire('dragover', { dataTransfer: dragged(['text/plain']) })", false},
        GuardCase{"OntoATextField", "fire('drop', { dataTransfer: address, target: field })",
                  false},
        GuardCase{"OntoATextArea", "fire('drop', { dataTransfer: address, target: notes })", false},
        GuardCase{"OntoEditableContent", "fire('drop', { dataTransfer: address, target: editor })",
                  false},
        GuardCase{"OntoAReadOnlyField", "fire('drop', { dataTransfer: address, target: locked })",
                  true},
        GuardCase{"OntoACheckbox", "fire('drop', { dataTransfer: address, target: box })", true},
        GuardCase{"DragOfThePageItself",
                  "fire('dragstart', {}); fire('dragover', { dataTransfer: address })", false},
        GuardCase{"AfterThePagesDragEnded",
                  "fire('dragstart', {}); fire('dragend', {}); fire('dragover', { dataTransfer: "
                  "address })",
                  true},
        GuardCase{"AfterThePagesDragDropped",
                  "fire('dragstart', {}); fire('drop', { dataTransfer: address }); "
                  "fire('dragover', { dataTransfer: address })",
                  true},
        GuardCase{"AfterThePointerMovedAgain",
                  "fire('dragstart', {}); fire('mousemove', {}); fire('drop', { dataTransfer: "
                  "address })",
                  true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Page, DragRegionsMoveOrMaximiseTheWindow) {
    // Five presses give two commands. On the region, a press with detail 1 starts a drag and one
    // with detail 2 toggles the window size. The attribute value "false", a missing attribute and
    // button 2 each send nothing. An empty attribute value still marks a region.
    run("var region = element('div', { 'data-tessaryn-drag-region': '' });"
        "var off = element('div', { 'data-tessaryn-drag-region': 'false' });"
        "var plain = element('div');"
        "var before = fetches.length;"
        "var single = mouseEvent({ target: region, detail: 1 }); document.fire('mousedown', "
        "single);"
        "var double = mouseEvent({ target: region, detail: 2 }); document.fire('mousedown', "
        "double);"
        "document.fire('mousedown', mouseEvent({ target: off }));"
        "document.fire('mousedown', mouseEvent({ target: plain }));"
        "document.fire('mousedown', mouseEvent({ target: region, button: 2 }));");
    EXPECT_EQ(run("fetches.slice(before).map(function (f) { return f.url; })"),
              R"(["ipc://localhost/plugin%3Awindow%7Cstart_dragging",)"
              R"("ipc://localhost/plugin%3Awindow%7Cinternal_toggle_maximize"])");
    // Stopping the event keeps other listeners on the document from also acting on a press that
    // the region has used.
    EXPECT_EQ(run("[single.defaultPrevented, single.stopped, double.stopped]"), "[true,true,true]");
}

}  // namespace
}  // namespace tessaryn::bridge
