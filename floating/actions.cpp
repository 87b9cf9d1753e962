#include "floating/actions.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>

#include <nlohmann/json.hpp>

#include "floating/player_entries.h"
#include "common/base/worker_pool.h"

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

void mediaCommand(const std::string& action, double value) {
    nlohmann::json arguments;
    if (action == "play" || action == "pause") {
        arguments = nlohmann::json::array({action});
    } else if (action == "seek" || action == "volume" || action == "rate") {
        if (!std::isfinite(value)) return;
        arguments = nlohmann::json::array({action, value});
    } else if (action == "shuffle" || action == "repeat") {
        arguments = nlohmann::json::array({action, value != 0});
    } else {
        return;
    }
    shell::Context* context = publishedNotchActionContext();
    if (!context) return;
    // The media controls run on the main thread, which must never wait for the page.
    std::thread([context, arguments] { context->emit("orvina:media", arguments); }).detach();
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

extern "C" void orvinaPlayerSettings(void) {
    orvina::shell::Context* context = orvina::publishedNotchActionContext();
    if (!context) return;
    std::thread([context] {
        context->unminimiseWindow();
        context->showWindow();
        context->emit("orvina:settings", nlohmann::json::array({"floating-player"}));
    }).detach();
}

extern "C" void orvinaMediaCommand(const char* action, double value) {
    if (action) orvina::mediaCommand(action, value);
}
