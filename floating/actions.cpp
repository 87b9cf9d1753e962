#include "floating/actions.h"

#include <thread>

#include <nlohmann/json.hpp>

#include "host/desktop.h"

namespace orvina {

// The published desktop lives with the desktop object, which tools and the
// floating suites do not link; there the weak reference is null and every
// action is dropped, as before publication.
Desktop* publishedDesktop() __attribute__((weak));

namespace {

// The context of the published desktop, or null while the start-up callback
// has not run yet.
shell::Context* publishedContext() {
    Desktop* desktop = publishedDesktop ? publishedDesktop() : nullptr;
    if (!desktop) return nullptr;
    return desktop->ctx.load();
}

}  // namespace

void notchAction(const std::string& action) {
    shell::Context* context = publishedContext();
    if (!context) return;
    // The panel calls from the main thread, which must never wait for the page.
    std::thread([context, action] { context->emit("orvina:notch", nlohmann::json::array({action})); }).detach();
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
        shell::Context* context = publishedContext();
        if (!context) return;
        std::thread([context] {
            context->unminimiseWindow();
            context->showWindow();
        }).detach();
    }
}
