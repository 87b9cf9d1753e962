// The web view: its own data and cache folders, the orvina:// scheme, the
// bridge script installed before the page's scripts with the method bridge
// behind it, the settings of a player rather than a browser, and the signals
// each part of the shell follows. The window's title is the page's.
#include <string>

#include "shell/gtk/running_shell.h"
#include "shell/page_bridge_script.h"

namespace orvina::shell {

namespace {

// The page names what plays in its document title; the window shows the
// same, and the shell's own title while the page gives none.
void onViewTitle(WebKitWebView* view, GParamSpec*, gpointer data) {
    RunningShell& shell = *static_cast<RunningShell*>(data);
    if (!shell.window) return;
    const char* title = webkit_web_view_get_title(view);
    gtk_window_set_title(GTK_WINDOW(shell.window), title && *title ? title : shell.options.title.c_str());
}

WebKitWebContext* createWebContext(RunningShell& shell) {
    const Options& options = shell.options;
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", options.dataDirectory.c_str(), "base-cache-directory", options.cacheDirectory.c_str(),
        nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // One page of our own, not a browser: the engine's caches sized for
    // browsing many sites hold memory this page never gets back from them.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    if (!options.webExtensionsDirectory.empty())
        webkit_web_context_set_web_extensions_directory(context, options.webExtensionsDirectory.c_str());
    registerPageScheme(shell, context);
    return context;
}

WebKitUserContentManager* createContentManager(RunningShell& shell) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    connectMethodBridge(shell, content);
    std::string script = pageBridgeScript(shell.options.methods);
    WebKitUserScript* userScript =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, userScript);
    webkit_user_script_unref(userScript);
    return content;
}

}  // namespace

WebKitWebView* createWebView(RunningShell& shell) {
    const Options& options = shell.options;
    WebKitWebContext* context = createWebContext(shell);
    WebKitUserContentManager* content = createContentManager(shell);

    // A player moves on to the next song by itself when one ends, so the page
    // may start audio without a click.
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "website-policies", policies, nullptr));
    g_object_unref(policies);
    g_object_unref(context);
    g_object_unref(content);

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, options.inspector);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

    GdkRGBA background = {options.background[0] / 255.0, options.background[1] / 255.0,
                          options.background[2] / 255.0, options.background[3] / 255.0};
    webkit_web_view_set_background_color(view, &background);

    shell.view = view;
    guardNavigation(shell);
    followPageLoads(shell);
    watchWebProcess(shell);
    g_signal_connect(view, "notify::title", G_CALLBACK(onViewTitle), &shell);
    trimContextMenu(shell);
    return view;
}

}  // namespace orvina::shell
