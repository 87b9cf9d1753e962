// A web address opened with the desktop's own handler (the listener's
// browser), started from the main thread, which GIO's launch context
// expects. GIO's asynchronous launch is used: the blocking one first connects
// to the session bus on the calling thread, which could hold up the window.
// The handler runs as a process of its own that leaves this one no child to
// reap, and the answer comes once GIO has flushed what it told the session
// bus of the launch: nothing of the launch outlives its answer.
#include <chrono>
#include <future>
#include <memory>

#include <gio/gio.h>

#include "shell/gtk/running_shell.h"

namespace orvina::shell {

namespace {

struct PendingOpen {
    std::string address;
    std::shared_ptr<std::promise<Result<void>>> answer;
};

void launched(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingOpen> pending(static_cast<PendingOpen*>(data));
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri_finish(result, &error)) {
        pending->answer->set_value(success());
        return;
    }
    std::string cause = error && error->message ? error->message : "no handler";
    if (error) g_error_free(error);
    pending->answer->set_value(makeError("open " + pending->address + ": " + lowerInitial(cause)));
}

}  // namespace

Result<void> GtkContext::openInBrowser(const std::string& address) {
    auto answer = std::make_shared<std::promise<Result<void>>>();
    auto future = answer->get_future();
    onMainThread([address, answer] {
        g_app_info_launch_default_for_uri_async(address.c_str(), nullptr, nullptr, launched,
                                                new PendingOpen{address, answer});
    });
    // A window that is closing may never run it.
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return makeError("open " + address + ": the window did not answer");
    return future.get();
}

}  // namespace orvina::shell
