/*
 * Checks that the tag reader can be executed and that the web extension is a regular file, and
 * joins what it finds missing into one line, parts separated by "; ".
 */
#include "host/app/run_time_parts.h"

#include <filesystem>
#include <unistd.h>

#include "host/app/app_paths.h"
#include "host/tags/tag_worker.h"

namespace orvina {

std::string missingPartsLine(std::string_view webExtensionFile) {
    std::string missing;
    auto add = [&missing](const std::string& part) { missing += (missing.empty() ? "" : "; ") + part; };
    const std::string reader = locateTagWorker();
    if (reader.empty() || ::access(reader.c_str(), X_OK) != 0)
        add(std::string("the tag reader ") + tagWorkerName + " (looked in " + tagWorkerPlaces() +
            "), so no music can be imported");
    std::string folder = webExtensionsFolder();
    std::error_code error;
    // The error_code overload makes a folder that can't be examined count as missing instead of
    // throwing.
    if (folder.empty() || !std::filesystem::is_regular_file(std::filesystem::path(folder) / webExtensionFile, error))
        add("the web view's extension " + std::string(webExtensionFile) + " (looked in " +
            (folder.empty() ? webExtensionsPlaces() : folder) + "), so the desktop may show a second media player");
    return missing.empty() ? "" : "orvina: missing: " + missing;
}

}  // namespace orvina
