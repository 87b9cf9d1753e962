/*
 * Turns an action name and a number into a JSON array, with the action first, and passes it to
 * sendPageEvent. "quit" instead runs the stored hook on the calling thread. The C entry point
 * drops a null action and forwards the rest.
 */
#include "media_controls/media_command.h"

#include <cmath>
#include <functional>
#include <mutex>

#include <nlohmann/json.hpp>

#include "floating/actions.h"
#include "media_controls/entries.h"

namespace orvina::media_controls {

namespace {
std::mutex quitMutex;
std::function<void()> quitHook;
}  // namespace

void setQuitHook(std::function<void()> quit) {
    std::lock_guard lock(quitMutex);
    quitHook = std::move(quit);
}

void mediaCommand(const std::string& action, double value) {
    nlohmann::json arguments;
    if (action == "quit") {
        std::function<void()> quit;
        {
            // Copied under the lock but called after its release, so a hook that itself calls
            // setQuitHook cannot deadlock on this non-recursive mutex.
            std::lock_guard lock(quitMutex);
            quit = quitHook;
        }
        if (quit) quit();
        return;
    }
    if (action == "play" || action == "pause" || action == "stop") {
        arguments = nlohmann::json::array({action});
    } else if (action == "seek" || action == "volume" || action == "rate") {
        // JSON has no NaN or infinity.
        if (!std::isfinite(value)) return;
        arguments = nlohmann::json::array({action, value});
    } else if (action == "shuffle") {
        arguments = nlohmann::json::array({action, value != 0});
    } else if (action == "repeat") {
        // 2 gives "one", 0 gives "off" and other values "all".
        arguments = nlohmann::json::array({action, value == 2 ? "one" : value != 0 ? "all" : "off"});
    } else {
        return;
    }
    // The media controls run on the main thread, which must never wait for the page.
    sendPageEvent("orvina:media", std::move(arguments));
}

}  // namespace orvina::media_controls

extern "C" void orvinaMediaCommand(const char* action, double value) {
    if (action) orvina::media_controls::mediaCommand(action, value);
}
