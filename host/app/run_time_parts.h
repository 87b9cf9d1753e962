// What the app starts or loads from beside itself while it runs: the
// tag-reading helper and the web view's extension. Both are built and
// installed with it; one that is missing (a partial install, a build of the
// program alone) is said on standard error once at start, and the app runs
// without it.
#pragma once

#include <string>
#include <string_view>

namespace orvina {

// One line naming each missing part, where it was looked for and what goes
// without it ("orvina: missing: the tag reader …"); empty when all are there.
// `webExtensionFile` is the extension's file name in webExtensionsFolder().
std::string missingPartsLine(std::string_view webExtensionFile);

}  // namespace orvina
