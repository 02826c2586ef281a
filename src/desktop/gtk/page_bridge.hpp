#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "desktop/app/desktop_app.hpp"
#include "desktop/gtk/main_queue.hpp"

namespace kestrom::desktop::gtk {

// Hands one page call to the desktop logic: the command name, the argument object's JSON text
// (nothing when the page sent raw bytes) and the responder. False: no such command.
using CommandDispatch = std::function<bool(
    const std::string& command, const std::optional<std::string>& args_json, Responder respond)>;

// Gives the pages of `view` window.kestrom.invoke(cmd, args) and window.kestrom.listen(event,
// handler). Calls are answered only while the view's address is on kestrom://localhost/; any
// other page gets a rejection and the dispatch never sees the call. Answers travel back as JSON
// text that the page's script parses, never as script source. Main thread; call before the
// view loads its first page. The bridge lives as long as the view.
void attach_page_bridge(WebKitWebView* view, const MainQueue& queue, CommandDispatch dispatch);

// Sends an event to the page of `view` when it is on kestrom://localhost/: handlers registered
// with listen(event, handler) receive the payload, parsed from `payload_json`.
// Main thread; a failure to deliver is ignored.
void emit_page_event(WebKitWebView* view, const std::string& event,
                     const std::string& payload_json);

}  // namespace kestrom::desktop::gtk
