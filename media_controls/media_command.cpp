#include "media_controls/media_command.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "floating/actions.h"
#include "media_controls/entries.h"

namespace orvina::media_controls {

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
    // The media controls run on the main thread, which must never wait for the page.
    sendPageEvent("orvina:media", std::move(arguments));
}

}  // namespace orvina::media_controls

extern "C" void orvinaMediaCommand(const char* action, double value) {
    if (action) orvina::media_controls::mediaCommand(action, value);
}
