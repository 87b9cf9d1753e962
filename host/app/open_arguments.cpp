/*
 * Sorts each argument into a path to open or a refusal, keeping the given order and dropping empty
 * arguments.
 */
#include "host/app/open_arguments.h"

#include "common/base/file_uri.h"

namespace orvina {

OpenArguments openArguments(const std::vector<std::string>& given, const std::string& workingFolder) {
    OpenArguments arguments;
    for (const auto& argument : given) {
        if (argument.empty()) continue;
        // The leading slash is tested first, so a path such as /music/a:b is never taken for an
        // address.
        if (!argument.starts_with('/') && looksLikeUri(argument)) {
            if (auto path = pathOfFileUri(argument)) {
                arguments.paths.push_back(absolutePath(*path, "/"));
            } else {
                arguments.refused.push_back("cannot open " + argument + ": only files on this computer can be opened");
            }
            continue;
        }
        arguments.paths.push_back(absolutePath(argument, workingFolder));
    }
    return arguments;
}

}  // namespace orvina
