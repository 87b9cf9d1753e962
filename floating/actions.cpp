#include "floating/actions.h"

#include <atomic>
#include <cstdint>
#include <thread>

#include <nlohmann/json.hpp>

#include "floating/player_entries.h"
#include "host/base/worker_pool.h"

namespace orvina {

namespace {
std::atomic<shell::Context*> published{nullptr};
}  // namespace

void publishNotchActionContext(shell::Context* context) { published.store(context, std::memory_order_release); }

shell::Context* publishedNotchActionContext() { return published.load(std::memory_order_acquire); }

void notchAction(const std::string& action) {
    shell::Context* context = publishedNotchActionContext();
    if (!context) return;
    // The player's window calls from the main thread, which must never wait for the page.
    // Without a thread the click is lost, as a click on a busy window would be.
    (void)startDetachedThread([context, action] { context->emit("orvina:notch", nlohmann::json::array({action})); });
}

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
    if (index == 3) {
        shell::Context* context = publishedNotchActionContext();
        if (!context) return;
        (void)startDetachedThread([context] {
            context->unminimiseWindow();
            context->showWindow();
        });
    }
}
