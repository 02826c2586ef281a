// Runs real web views inside xvfb-run and dbus-run-session: the page bridge, the asset scheme
// and the navigation guard, with a test page and a recording dispatch in place of the commands.
#include "desktop/gtk/page_bridge.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "desktop/gtk/asset_scheme.hpp"
#include "desktop/gtk/main_window.hpp"

namespace kestrom::desktop::gtk {
namespace {

using nlohmann::json;

// The page calls the bridge and reports what it saw through the "report" command.
constexpr const char* TEST_PAGE = R"(<!doctype html><html><head><title>t</title>
<script type="module" src="/assets/test.js"></script></head><body></body></html>)";

// Each bridge behaviour reports through "report". The stopped second listener checks
// unsubscribing. The echo text carries a quote, a closing script tag and U+2028 to test escaping.
// An invoke with no arguments checks the default arguments. "Echo" checks case-sensitive lookup. A
// Uint8Array checks non-JSON arguments, and the fetches check a missing asset and the page's
// content type.
constexpr const char* TEST_SCRIPT = R"js(
const bridge = window.kestrom;
const report = (what, value) => bridge.invoke('report', {what, value});
const kind = (e) => (typeof e === 'string' ? 'string' : (e instanceof Error ? 'Error' : typeof e));
bridge.listen('ping', (payload) => report('event', payload));
const stop = bridge.listen('ping', () => report('unsubscribed handler ran', null));
stop();
bridge.invoke('echo', {text: 'a"b</script>\u2028', n: 1})
    .then((v) => report('echo', v), (e) => report('echo failed', e));
bridge.invoke('echo').then((v) => report('default args', v));
bridge.invoke('fail', {}).catch((e) => report('fail', {kind: kind(e), text: e}));
bridge.invoke('Echo').catch((e) => report('unknown', {kind: kind(e), text: e}));
bridge.invoke('raw', new Uint8Array([1, 2])).then((v) => report('raw', v));
Promise.all([fetch('/missing.js'), fetch('/index.html')]).then(([missing, page]) =>
    report('fetch', {missing: missing.status, type: page.headers.get('content-type')}));
window.tryToLeave = (address) => { location.href = address; };
window.tryToOpen = (address) => String(window.open(address));
report('ready', null);
)js";

// Posts straight to the message handler instead of using window.kestrom. It writes the type of
// window.kestrom and the handler's answer or error into the title, separated by "|", which the
// test waits for.
constexpr const char* FOREIGN_PAGE = R"(<!doctype html><html><body><script>
const bridge = typeof window.kestrom;
window.webkit.messageHandlers.kestrom.postMessage({cmd: 'foreign', args: '{}'}).then(
    (r) => { document.title = bridge + '|answer:' + r; },
    (e) => { document.title = bridge + '|error:' + e; });
</script></body></html>)";

// Filled by the dispatch as commands arrive. Reports are keyed by their "what" value, so a
// repeated key keeps only the latest value.
struct Recorder {
    std::vector<std::string> commands;
    std::vector<std::optional<std::string>> args;
    std::map<std::string, json> reports;
};

// Runs one non-blocking main-context iteration per pass, so page messages, loads and script
// results get handled. The 2 ms sleep keeps the loop from spinning hot. Returns false once the
// limit passes with the condition still unmet.
bool spin_until(const std::function<bool()>& done,
                std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Keeps the main loop running for the whole span. Tests use it to give an unwanted event or
// navigation time to happen before checking that it did not.
void spin_for(std::chrono::milliseconds span) {
    auto deadline = std::chrono::steady_clock::now() + span;
    spin_until([&] { return std::chrono::steady_clock::now() > deadline; });
}

// Serves only the test page and its script, both typed by mime_for_path. Any other path yields
// nullopt, which the fetch test expects to become a 404.
AssetSource test_assets() {
    return [](std::string_view path) -> std::optional<SchemeBody> {
        if (path == "/index.html") return SchemeBody{TEST_PAGE, std::string(mime_for_path(path))};
        if (path == "/assets/test.js")
            return SchemeBody{TEST_SCRIPT, std::string(mime_for_path(path))};
        return std::nullopt;
    };
}

// Returning false marks the command as unknown; the bridge then answers "command <name> not
// found", as the "unknown" report shows. "report" and "fail" answer at once, while "echo" answers
// from another thread.
CommandDispatch recording_dispatch(Recorder& recorder) {
    return [&recorder](const std::string& command, const std::optional<std::string>& args,
                       Responder respond) {
        recorder.commands.push_back(command);
        recorder.args.push_back(args);
        if (command == "report") {
            json body = json::parse(args.value_or("{}"));
            recorder.reports[body["what"].get<std::string>()] = body["value"];
            respond({true, "null"});
        } else if (command == "echo") {
            // Answered from another thread, as the command tasks do.
            std::thread([respond, args] { respond({true, args.value_or("null")}); }).detach();
        } else if (command == "fail") {
            respond({false, "\"ERR_NO_SCAN\""});
        } else if (command == "raw") {
            // The Uint8Array call expects "raw", so that call arrives with no arguments.
            respond({true, args ? "\"json\"" : "\"raw\""});
        } else {
            return false;
        }
        return true;
    };
}

const WindowConfig TEST_WINDOW{"main", "Kestrom", "index.html", 640,  480,
                               320,    240,       true,         true, true};

// 32 × 32 pixels at 4 bytes each gives 4096 bytes, all the same value.
std::vector<unsigned char> test_icon() {
    return std::vector<unsigned char>(32 * 32 * 4, 0x80);
}

// The URI is null before a load, so this returns an empty string then.
std::string view_uri(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri != nullptr ? uri : "";
}

// Runs a script in the page and waits for its value as text.
std::string evaluate(WebKitWebView* view, const std::string& script) {
    // The callback writes into this stack object, and spin_until keeps the frame alive until done
    // is set.
    struct Result {
        bool done = false;
        std::string text;
    } result;
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
            auto* r = static_cast<Result*>(data);
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, &error);
            if (value != nullptr) {
                char* text = jsc_value_to_string(value);
                r->text = text;
                g_free(text);
                g_object_unref(value);
            } else {
                // A script error comes back as text with an "error: " prefix instead of failing
                // the test here.
                r->text = std::string("error: ") + error->message;
                g_error_free(error);
            }
            r->done = true;
        },
        &result);
    spin_until([&] { return result.done; });
    return result.text;
}

TEST(AppAddress, OnlyTheLocalhostOriginOfTheAppSchemeCounts) {
    struct Case {
        const char* uri;
        bool app;
    };
    // Only the lowercase scheme with host exactly "localhost" followed by a path counts. No slash,
    // a longer host, userinfo, another scheme or a different case are all rejected.
    const Case cases[] = {
        {"kestrom://localhost/", true},       {"kestrom://localhost/index.html?x=1", true},
        {"kestrom://localhost", false},       {"kestrom://localhost.evil/", false},
        {"kestrom://localhost@evil/", false}, {"kestrom://other/", false},
        {"KESTROM://localhost/", false},      {"http://localhost/", false},
        {"file:///home/user/x.html", false},  {"about:blank", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_app_address(c.uri), c.app) << c.uri;
    EXPECT_EQ(mime_for_path("/index.html"), "text/html");
    EXPECT_EQ(mime_for_path("/assets/index-B54wbXxg.js"), "text/javascript");
    EXPECT_EQ(mime_for_path("/assets/index-UPPIFZ8S.css"), "text/css");
    EXPECT_EQ(mime_for_path("/assets/data.bin"), "application/octet-stream");
}

class PageBridge : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skips the test without a display. The ready report proves that the page loaded over the
        // app scheme, ran its module and reached the dispatch.
        if (::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (run under xvfb-run)";
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        auto window = create_main_window(TEST_WINDOW, icon_, test_assets(), queue_,
                                         recording_dispatch(recorder_), {});
        ASSERT_TRUE(window.has_value()) << window.error();
        window_ = *window;
        gtk_widget_show(GTK_WIDGET(window_.window));
        ASSERT_TRUE(spin_until([&] { return recorder_.reports.contains("ready"); }))
            << "the page never called the bridge; at " << view_uri(window_.view);
    }

    void TearDown() override {
        // Guards against a SetUp that skipped or failed before a window was made.
        if (window_.window != nullptr) gtk_widget_destroy(GTK_WIDGET(window_.window));
    }

    bool reported(const std::string& what) {
        return spin_until([&] { return recorder_.reports.contains(what); });
    }

    MainQueue queue_;
    std::vector<unsigned char> icon_ = test_icon();
    Recorder recorder_;
    MainWindow window_{};
};

TEST_F(PageBridge, CallsAreAnsweredAsJsonValuesAndFailuresAsPlainStrings) {
    ASSERT_TRUE(reported("echo"));
    EXPECT_EQ(recorder_.reports["echo"], json({{"text", "a\"b</script>\u2028"}, {"n", 1}}));
    ASSERT_TRUE(reported("default args"));
    EXPECT_EQ(recorder_.reports["default args"], json::object());
    ASSERT_TRUE(reported("fail"));
    // The failure reaches the page as a plain string, not an Error object, with the answer's JSON
    // string unwrapped.
    EXPECT_EQ(recorder_.reports["fail"], json({{"kind", "string"}, {"text", "ERR_NO_SCAN"}}));
    ASSERT_TRUE(reported("unknown"));
    EXPECT_EQ(recorder_.reports["unknown"],
              json({{"kind", "string"}, {"text", "command Echo not found"}}));
    ASSERT_TRUE(reported("raw"));
    EXPECT_EQ(recorder_.reports["raw"], "raw");
    ASSERT_TRUE(reported("fetch"));
    EXPECT_EQ(recorder_.reports["fetch"], json({{"missing", 404}, {"type", "text/html"}}));
}

TEST_F(PageBridge, EventsReachListenersWithTheirPayloadParsed) {
    // File names come from disk: quotes, a closing script tag, a line separator.
    json payload = {{"path", "/home/u/it's \"odd\" </script>\u2028"}, {"n", 3}};
    emit_page_event(window_.view, "ping", payload.dump());
    ASSERT_TRUE(reported("event"));
    EXPECT_EQ(recorder_.reports["event"], payload);
    // Gives the stopped listener time to run if unsubscribing had not worked.
    spin_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(recorder_.reports.contains("unsubscribed handler ran"));
}

TEST_F(PageBridge, TheViewNeverLeavesTheAppOrigin) {
    std::string start = view_uri(window_.view);
    ASSERT_EQ(start, "kestrom://localhost/index.html");
    // Covers another scheme, another host on the app scheme, a local file and a data URI. After
    // each attempt the view must stay at its starting address.
    for (const char* address : {"http://127.0.0.1:9/", "kestrom://other/index.html",
                                "file:///etc/hostname", "data:text/html,<p>x</p>"}) {
        evaluate(window_.view, std::string("tryToLeave(") + json(address).dump() + ")");
        spin_for(std::chrono::milliseconds(400));
        EXPECT_EQ(view_uri(window_.view), start) << address;
    }
    // window.open returns null even for the app's own address, so no second view opens.
    EXPECT_EQ(evaluate(window_.view, "tryToOpen('kestrom://localhost/index.html')"), "null");
    // The page is still the one that loaded: its state survived.
    EXPECT_EQ(evaluate(window_.view, "typeof window.tryToLeave"), "function");
}

TEST_F(PageBridge, AForeignPageGetsNoBridgeAndItsCallsAreRefused) {
    // A separate view with the bridge attached but loaded from a foreign origin. It is owned by
    // this test through ref_sink and released at the end.
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    g_object_ref_sink(view);
    attach_page_bridge(view, queue_, recording_dispatch(recorder_));
    webkit_web_view_load_html(view, FOREIGN_PAGE, "http://foreign.invalid/");
    auto title = [&] {
        const char* t = webkit_web_view_get_title(view);
        return std::string(t != nullptr ? t : "");
    };
    ASSERT_TRUE(spin_until([&] { return title().find('|') != std::string::npos; })) << title();
    // "undefined" means the script saw no window.kestrom. The dispatch count below shows the
    // refusal came from the bridge without reaching the dispatch.
    EXPECT_EQ(title(), "undefined|answer:0\"Kestrom answers only its own page\"");
    EXPECT_EQ(std::count(recorder_.commands.begin(), recorder_.commands.end(), "foreign"), 0);
    g_object_unref(view);
}

}  // namespace
}  // namespace kestrom::desktop::gtk

int main(int argc, char** argv) {
    // WebKit's sandbox cannot start as root; this is a test-harness setting only.
    if (::geteuid() == 0) ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::testing::InitGoogleTest(&argc, argv);
    // The environment is set before any test runs, so WebKit and GTK read it at start-up.
    return RUN_ALL_TESTS();
}
