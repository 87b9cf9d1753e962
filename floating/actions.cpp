/*
 * Carries the floating player's C callbacks to the shell context held in one atomic pointer. Codes
 * for playback become page events through notchAction and sendPageEvent, while code 3 and the
 * settings entry restore the window directly. All of these paths end in withContextInBackground,
 * which does the work on a detached thread.
 */
#include "floating/actions.h"

#include <atomic>
#include <cstdint>
#include <functional>

#include "common/base/worker_pool.h"
#include "floating/player_entries.h"

namespace orvina {

namespace {

std::atomic<shell::Context*> published{nullptr};

// Runs `work` with the published context on a background task; nothing while none is published.
void withContextInBackground(std::function<void(shell::Context&)> work) {
    // Read once, on the caller's thread: the task keeps this pointer even if another is published
    // meanwhile, so a context has to outlive the tasks started with it.
    shell::Context* context = publishedActionContext();
    if (!context) return;
    (void)startDetachedThread([context, work = std::move(work)] { work(*context); });
}

}  // namespace

// The release store pairs with the acquire load below, so a thread that sees the pointer also sees
// the context as it was set up before publishing.
void publishActionContext(shell::Context* context) { published.store(context, std::memory_order_release); }

shell::Context* publishedActionContext() { return published.load(std::memory_order_acquire); }

void sendPageEvent(const std::string& name, nlohmann::json arguments) {
    withContextInBackground([name, arguments = std::move(arguments)](shell::Context& context) {
        context.emit(name, arguments);
    });
}

void notchAction(const std::string& action) { sendPageEvent("orvina:notch", nlohmann::json::array({action})); }

}  // namespace orvina

extern "C" void orvinaNotchAction(std::int32_t code) {
    using namespace orvina;
    static const char* const pageActions[] = {"previous", "play", "next"};
    // Compared as unsigned, so that negative codes match nothing.
    auto index = static_cast<std::uint32_t>(code);
    if (index < 3) {
        notchAction(pageActions[index]);
        return;
    }
    if (index == 4) {
        notchAction("stop");
        return;
    }
    if (index == 3) {
        withContextInBackground([](shell::Context& context) {
            context.unminimiseWindow();
            context.showWindow();
        });
    }
}

extern "C" void orvinaFloatingPlayerSettings(void) {
    orvina::withContextInBackground([](orvina::shell::Context& context) {
        context.unminimiseWindow();
        context.showWindow();
        context.emit("orvina:settings", nlohmann::json::array({"floating-player"}));
    });
}
