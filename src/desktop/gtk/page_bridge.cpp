/*
 * Connects page script to the desktop logic through a WebKit script message handler with replies.
 * attach_page_bridge injects a script that exposes invoke and listen, and it routes each posted
 * message to on_message. on_message checks the view's address and the message, then calls the
 * dispatch with a responder bound to a shared PendingReply. PendingReply posts every WebKit call
 * onto the main queue, and it rejects the call itself if its last reference goes without an
 * answer. emit_page_event calls the script's deliver function in the page.
 */
#include "desktop/gtk/page_bridge.hpp"

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "base/utf8.hpp"
#include "desktop/gtk/asset_scheme.hpp"
#include "records/json_forms.hpp"

namespace kestrom::desktop::gtk {

namespace {

// Must match the messageHandlers name the script reads and the signal detail connected in
// attach_page_bridge.
constexpr const char* HANDLER_NAME = "kestrom";

// Runs at document start in the top frame of the application's own pages. Answers come back as
// "1" or "0" followed by a JSON text; events arrive as an event name and a JSON text. Both are
// parsed here, so nothing from the core is ever evaluated as script.
constexpr const char* BRIDGE_SCRIPT = R"js((() => {
  'use strict';
  const channel = window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers.kestrom;
  if (!channel || window.kestrom) return;
  const listeners = new Map();
  const asText = (error) =>
      (error && typeof error === 'object' && 'message' in error) ? String(error.message)
                                                               : String(error);
  const invoke = (cmd, args = {}) => {
    let message;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      message = {cmd: String(cmd), raw: true};
    } else {
      let text;
      try {
        text = JSON.stringify(args);
      } catch (error) {
        return Promise.reject(asText(error));
      }
      message = {cmd: String(cmd), args: text === undefined ? 'null' : text};
    }
    return channel.postMessage(message).then((reply) => {
      const text = String(reply);
      const value = JSON.parse(text.slice(1));
      if (text[0] === '1') return value;
      throw typeof value === 'string' ? value : JSON.stringify(value);
    }, (error) => {
      throw asText(error);
    });
  };
  const listen = (event, handler) => {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    const subscription = {handler};
    listeners.get(name).add(subscription);
    return () => {
      const set = listeners.get(name);
      if (set) set.delete(subscription);
    };
  };
  const deliver = (event, payloadText) => {
    const set = listeners.get(event);
    if (!set || set.size === 0) return;
    const payload = JSON.parse(payloadText);
    for (const subscription of [...set]) {
      try {
        subscription.handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  };
  Object.defineProperty(window, 'kestrom', {value: Object.freeze({invoke, listen}), enumerable: true});
  Object.defineProperty(window, '__kestromDeliver', {value: deliver});
})();
)js";

// Body of an async function that WebKit runs with `event` and `payload` as named arguments. The
// typeof check keeps a page without the bridge script from throwing.
constexpr const char* DELIVER_BODY =
    "if (typeof window.__kestromDeliver === 'function') window.__kestromDeliver(event, payload);";

std::string json_string(const std::string& text) {
    return write_json_compact(nlohmann::json(text));
}

std::string valid_utf8(const std::string& text) {
    return is_valid_utf8(text) ? text : lossy_utf8(text);
}

// One page call waiting for its answer. The responder may run on any thread and more than once
// by mistake; only the first answer counts, and a call dropped unanswered is rejected, so the
// page's promise always settles. WebKit objects are touched on the main thread only.
class PendingReply {
  public:
    PendingReply(const MainQueue& queue, WebKitScriptMessageReply* reply, JSCContext* context,
                 std::string command)
        : queue_(queue),
          reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))),
          command_(std::move(command)) {}

    // The destructor and answer race on answered_, and whichever sets it first decides. Only when
    // the destructor sets it first does the fallback rejection go out.
    ~PendingReply() {
        auto* reply = reply_;
        auto* context = context_;
        std::string fallback;
        if (!answered_.exchange(true)) {
            fallback = "0" + json_string("command " + command_ + " ended without an answer");
        }
        // The lambda copies the raw pointers because this object is gone when the main loop runs
        // it. The lambda then owns the constructor's references and releases them after any
        // fallback is sent.
        queue_.post([reply, context, fallback] {
            if (!fallback.empty()) send(reply, context, fallback);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // Sends "1<json>" or "0<json>" from any thread.
    static void answer(const std::shared_ptr<PendingReply>& self, std::string text) {
        if (self->answered_.exchange(true)) return;
        // The posted lambda holds `self`, so the reply and context stay referenced until send
        // runs. The destructor then finds answered_ set and posts only the unrefs.
        self->queue_.post(
            [self, text = std::move(text)] { send(self->reply_, self->context_, text); });
    }

  private:
    static void send(WebKitScriptMessageReply* reply, JSCContext* context,
                     const std::string& text) {
        JSCValue* value = jsc_value_new_string(context, valid_utf8(text).c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }

    const MainQueue& queue_;
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::string command_;
    std::atomic<bool> answered_{false};
};

struct BridgeState {
    WebKitWebView* view;
    const MainQueue& queue;
    CommandDispatch dispatch;
};

// Returns nothing when the property is missing or is not a string; numbers are not converted.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::optional<std::string> text;
    if (jsc_value_is_string(value)) {
        char* raw = jsc_value_to_string(value);
        text = raw;
        g_free(raw);
    }
    g_object_unref(value);
    return text;
}

bool bool_property(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    bool result = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    g_object_unref(value);
    return result;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto& state = *static_cast<BridgeState*>(data);
    std::optional<std::string> command;
    if (jsc_value_is_object(message)) command = string_property(message, "cmd");
    // Created before any check, so every early return below still settles the page's promise
    // through answer or, failing that, through the destructor.
    auto pending = std::make_shared<PendingReply>(
        state.queue, reply, jsc_value_get_context(message), command.value_or(""));
    const char* uri = webkit_web_view_get_uri(state.view);
    // The address is checked on each call, not only at injection, because the view may have
    // navigated since the script ran. A null URI (nothing loaded) is refused as well.
    if (uri == nullptr || !is_app_address(uri)) {
        PendingReply::answer(pending, "0" + json_string("Kestrom answers only its own page"));
        return TRUE;
    }
    if (!command) {
        PendingReply::answer(pending, "0" + json_string("invalid call: no command name"));
        return TRUE;
    }
    std::optional<std::string> args;
    // Raw calls pass nullopt. A message whose args is missing or not a string gets the empty
    // object "{}".
    if (!bool_property(message, "raw")) args = string_property(message, "args").value_or("{}");
    // The responder keeps `pending` alive as long as the dispatch holds a copy of it. Once every
    // copy is gone without an answer, the destructor rejects the call.
    Responder respond = [pending](CommandAnswer answer) {
        PendingReply::answer(pending, (answer.ok ? "1" : "0") + answer.json);
    };
    bool handled = false;
    try {
        handled = state.dispatch(*command, args, respond);
    } catch (const std::exception& e) {
        PendingReply::answer(pending,
                             "0" + json_string(std::string("command failed: ") + e.what()));
        return TRUE;
    }
    // A false return after respond has already run leaves that first answer in place, because
    // answered_ is already set.
    if (!handled)
        PendingReply::answer(pending, "0" + json_string("command " + *command + " not found"));
    // Returning TRUE on every path tells WebKit that the reply is given here, later, through
    // PendingReply.
    return TRUE;
}

}  // namespace

void attach_page_bridge(WebKitWebView* view, const MainQueue& queue, CommandDispatch dispatch) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    // The allow list limits injection to URIs that start with the app origin, so other pages never
    // get window.kestrom.
    std::string origin_pattern = std::string(APP_ORIGIN) + "*";
    const char* allowed[] = {origin_pattern.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(BRIDGE_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    // The closure's destroy notify frees the state when the handler is disconnected or the content
    // manager is finalized, so it lives as long as the view's content manager.
    auto* state = new BridgeState{view, queue, std::move(dispatch)};
    g_signal_connect_data(
        content, "script-message-with-reply-received::kestrom", G_CALLBACK(on_message), state,
        [](gpointer p, GClosure*) { delete static_cast<BridgeState*>(p); }, GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler_with_reply(content, HANDLER_NAME,
                                                                           nullptr);
}

void emit_page_event(WebKitWebView* view, const std::string& event,
                     const std::string& payload_json) {
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr || !is_app_address(uri)) return;
    GVariantBuilder arguments;
    // The vardict keys become the named parameters `event` and `payload` of DELIVER_BODY. Both
    // arrive as strings, and deliver parses the payload.
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "event",
                          g_variant_new_string(valid_utf8(event).c_str()));
    g_variant_builder_add(&arguments, "{sv}", "payload",
                          g_variant_new_string(valid_utf8(payload_json).c_str()));
    // -1 marks DELIVER_BODY as NUL-terminated. With no world, source, cancellable or callback, a
    // script error is never reported back.
    webkit_web_view_call_async_javascript_function(view, DELIVER_BODY, -1,
                                                   g_variant_builder_end(&arguments), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
}

}  // namespace kestrom::desktop::gtk
