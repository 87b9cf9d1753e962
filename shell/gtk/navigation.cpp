// The view shows our own page and nothing else: a navigation anywhere but
// orvina://app/ is ignored and new windows are refused, since the bridge's
// messages carry no sender and must only ever come from our page.
#include <string>

#include "shell/gtk/running_shell.h"

namespace orvina::shell {

namespace {

gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string uri = webkit_uri_request_get_uri(request);
    if (uri.starts_with(pageOrigin)) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

GtkWidget* refuseNewWindow(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

void guardNavigation(RunningShell& shell) {
    g_signal_connect(shell.view, "decide-policy", G_CALLBACK(decidePolicy), &shell);
    g_signal_connect(shell.view, "create", G_CALLBACK(refuseNewWindow), &shell);
}

}  // namespace orvina::shell
