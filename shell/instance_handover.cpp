/*
 * Turns paths into text lines and back; the writer stops at a size limit, the reader skips what it
 * cannot decode.
 */
#include "shell/instance_handover.h"

#include "common/base/file_uri.h"

namespace orvina::shell {

std::string openLines(const std::vector<std::string>& paths) {
    std::string lines;
    for (const auto& path : paths) {
        std::string line = "open " + fileUri(path) + "\n";
        // The extra 1 keeps room for the closing newline added after the loop.
        if (lines.size() + line.size() + 1 > maxHandOverBytes) break;
        lines += line;
    }
    return lines + "\n";
}

std::vector<std::string> handedOverPaths(std::string_view lines) {
    std::vector<std::string> paths;
    while (!lines.empty()) {
        auto end = lines.find('\n');
        std::string_view line = lines.substr(0, end);
        // With no newline left, the rest counts as the last line and the loop ends.
        lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
        if (!line.starts_with("open ")) continue;
        if (auto path = pathOfFileUri(line.substr(5))) paths.push_back(std::move(*path));
    }
    return paths;
}

}  // namespace orvina::shell
