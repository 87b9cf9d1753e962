#include "shell/instance_handover.h"

#include "common/base/file_uri.h"

namespace orvina::shell {

std::string handOverMessage(const std::vector<std::string>& paths) {
    std::string message = "activate\n";
    for (const auto& path : paths) {
        std::string line = "open " + fileUri(path) + "\n";
        if (message.size() + line.size() > maxHandOverBytes) break;
        message += line;
    }
    return message;
}

bool asksToActivate(std::string_view message) { return message.starts_with("activate"); }

std::vector<std::string> handedOverPaths(std::string_view message) {
    std::vector<std::string> paths;
    while (!message.empty()) {
        auto end = message.find('\n');
        std::string_view line = message.substr(0, end);
        message = end == std::string_view::npos ? std::string_view() : message.substr(end + 1);
        if (!line.starts_with("open ")) continue;
        if (auto path = pathOfFileUri(line.substr(5))) paths.push_back(std::move(*path));
    }
    return paths;
}

}  // namespace orvina::shell
