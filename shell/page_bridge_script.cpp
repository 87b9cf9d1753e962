/*
 * Writes the bound methods' names into the page script's template as a JSON array literal.
 */
#include "shell/page_bridge_script.h"

#include <nlohmann/json.hpp>

namespace orvina::shell {

std::string pageBridgeScript(const std::vector<BoundMethod>& methods) {
    nlohmann::json names = nlohmann::json::array();
    for (const auto& method : methods) names.push_back(method.name);
    std::string script = pageBridgeTemplate;
    // The marker is 9 characters long.
    script.replace(script.find("%METHODS%"), 9, names.dump());
    return script;
}

}  // namespace orvina::shell
