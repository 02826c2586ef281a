/*
 * Confines a web view to the application's own addresses through two WebKit signal handlers: one
 * decides navigation, new-window and response policies, the other refuses every request for a new
 * view. guard_navigation connects both and keeps no state.
 */
#include "desktop/gtk/navigation_guard.hpp"

#include "desktop/gtk/asset_scheme.hpp"

namespace kestrom::desktop::gtk {

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(navigation);
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // Returning FALSE leaves the decision to WebKit's default handling, which lets the
            // navigation go on. A request with no URI is ignored like any foreign one.
            if (uri != nullptr && is_app_address(uri)) return FALSE;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            // Only responses the view can display go on; any other response is ignored here rather
            // than left to the default.
            if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    // Any other decision type falls through to WebKit's default handling.
    return FALSE;
}

// A page that asks for a new view (window.open, target=_blank) gets none.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

}  // namespace

void guard_navigation(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace kestrom::desktop::gtk
