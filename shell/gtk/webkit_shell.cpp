// The shell on GTK 3 and WebKitGTK: run() is the start-up sequence, from the
// single-instance lock to the main loop; each part it starts lives in a file
// of its own (running_shell.h lists them). prepareProcess() is in renderer.cpp.
#include <cstdint>
#include <cstdio>
#include <functional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/base/worker_pool.h"
#include "shell/gtk/drop_target.h"
#include "shell/gtk/running_shell.h"
#include "shell/activation.h"
#include "shell/shell.h"
#include "shell/single_instance.h"
#include "shell/start_trace.h"

namespace orvina::shell {

RunningShell::RunningShell(const Options& options) : options(options), context(*this) {}

namespace {

// The lock for the application id and scope, when the options name one. A
// later launch hands the running window the token its launcher gave it.
Result<InstanceClaim> claimSingleInstance(const SingleInstance& singleInstance) {
    if (singleInstance.applicationId.empty()) return InstanceClaim{};
    return claimInstance(singleInstance.applicationId, singleInstance.scope, launchActivationToken(),
                         singleInstance.openPaths);
}

// A later launch hands over to this one, whose window comes forward on the
// main thread, unless it is closing: then the later launch starts afresh.
// The files it handed over go to `onOpen` on the listener's thread.
void listenForLaterLaunches(InstanceClaim& claim, RunningShell& shell) {
    if (!claim.lock) return;
    claim.lock->listen(
        [&shell](const std::string& token) {
            if (!shell.acceptsActivation.load()) return false;
            onMainThread([&shell, token] { activateWindow(shell, token); });
            return true;
        },
        shell.options.singleInstance.onOpen);
}

// Connects to the session bus and asks it for the accessibility bus on a
// thread of its own while the main thread starts GTK: the web view's
// construction waits for the first, and the engine waits for the second
// before it launches the web process. Either may have to start a bus first
// (the accessibility bus is often started on first demand), which then
// happens beside the rest of the start rather than in its way. A failure
// changes nothing: the engine asks again itself.
void warmSessionBus() {
    (void)startDetachedThread([] {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus) return;
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                      nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1,
                                                      nullptr, nullptr);
        if (reply) g_variant_unref(reply);
        g_object_unref(bus);
    });
}

bool startGtk(const Options& options) {
    g_set_prgname("orvina");
    g_set_application_name(options.title.c_str());
    return gtk_init_check(nullptr, nullptr);
}

void applyWindowBackground(GtkWidget* window, const std::uint8_t rgba[4]) {
    char css[128];
    std::snprintf(css, sizeof css, "window { background-color: rgba(%u, %u, %u, %.3f); }", rgba[0], rgba[1], rgba[2],
                  rgba[3] / 255.0);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

// The main window with its title, size, minimum size, icon and background;
// its visibility and size are followed from the start.
void createMainWindow(RunningShell& shell) {
    const Options& options = shell.options;
    applyDarkPreference(options.preferDark);
    shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(shell.window), options.title.c_str());
    restoreWindowGeometry(shell);
    GdkGeometry geometry{};
    geometry.min_width = options.minWidth;
    geometry.min_height = options.minHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(shell.window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    if (!options.singleInstance.applicationId.empty())
        gtk_window_set_icon_name(GTK_WINDOW(shell.window), options.singleInstance.applicationId.c_str());
    applyWindowBackground(shell.window, options.background);
    keepWindowGeometry(shell);
    watchWindowVisibility(shell);
}

// Shows the window and sends the request to the display server at once,
// rather than when the main loop next runs.
void showWindowNow(RunningShell& shell) {
    gtk_widget_show(shell.window);
    gdk_display_flush(gtk_widget_get_display(shell.window));
    startMark("window-shown");
}

// Drops on the view go to the host on a thread of their own, where the
// import may block; without a thread the drop is lost, as on a busy window.
void acceptDroppedFiles(RunningShell& shell) {
    if (!shell.options.onDrop) return;
    auto onDrop = shell.options.onDrop;
    acceptDrops(GTK_WIDGET(shell.view), [onDrop](Drop drop) {
        (void)startDetachedThread([onDrop, drop = std::move(drop)]() mutable { onDrop(std::move(drop)); });
    });
}

// The host's start-up callback gets the context on a thread of its own.
void startHostStartup(RunningShell& shell) {
    if (!shell.options.onStartup) return;
    auto onStartup = shell.options.onStartup;
    Context* context = &shell.context;
    // Without a thread the start-up work runs here: it is short, and the page is not loaded yet.
    if (!startDetachedThread([onStartup, context] { onStartup(context); }).ok()) onStartup(context);
}

void loadPage(RunningShell& shell) {
    webkit_web_view_load_uri(shell.view, pageAddress);
    startMark("load-asked");
    gtk_widget_show(GTK_WIDGET(shell.view));
    // A window shown while empty has no focus to give; the page takes it, as
    // it would have had the view been there first.
    gtk_widget_grab_focus(GTK_WIDGET(shell.view));
}

}  // namespace

Result<RunOutcome> run(const Options& options) {
    auto claimed = claimSingleInstance(options.singleInstance);
    if (!claimed.ok()) return claimed.error();
    InstanceClaim claim = std::move(claimed).value();
    if (claim.handedOver) return RunOutcome::handedOver;
    warmSessionBus();
    if (options.onInstanceClaimed) options.onInstanceClaimed();
    startMark("instance-claimed");

    if (!startGtk(options)) return makeError("cannot open the display");
    startMark("gtk-ready");

    // Lives as long as the process: worker threads may still hold the context.
    RunningShell& shell = *new RunningShell(options);
    listenForLaterLaunches(claim, shell);
    createMainWindow(shell);
    // The window is shown first, in the page's background colour: making the
    // web view and starting its page each wait on the session bus (GTK's drop
    // targets look for the file transfer portal, the engine for the
    // accessibility bus), which can take a while and need not hold back the
    // window. The view's frames keep that colour until the page paints, so
    // no frame is blank in between.
    showWindowNow(shell);

    shell.view = createWebView(shell);
    startMark("view-created");
    acceptDroppedFiles(shell);
    closeWithThePage(shell);
    gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));

    startHostStartup(shell);
    loadPage(shell);
    gtk_main();
    // The window has gone. What the page asked for and still runs ends
    // before run() returns and the host lets go of what it uses; the shell
    // itself stays, for the threads of the host that may still hold its context.
    if (options.onStopping) options.onStopping();
    stopWork(shell);
    return shell.outcome;
}

}  // namespace orvina::shell
