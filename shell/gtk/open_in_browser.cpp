// A web address opened with the desktop's own handler (the listener's
// browser), from the main thread, which GIO's launch context expects.
#include <chrono>
#include <future>
#include <memory>

#include <gio/gio.h>

#include "shell/gtk/running_shell.h"

namespace orvina::shell {

Result<void> GtkContext::openInBrowser(const std::string& address) {
    auto answer = std::make_shared<std::promise<Result<void>>>();
    auto future = answer->get_future();
    onMainThread([address, answer] {
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
            answer->set_value(success());
            return;
        }
        std::string cause = error && error->message ? error->message : "no handler";
        if (error) g_error_free(error);
        answer->set_value(makeError("open " + address + ": " + lowerInitial(cause)));
    });
    // A window that is closing may never run it.
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return makeError("open " + address + ": the window did not answer");
    return future.get();
}

}  // namespace orvina::shell
