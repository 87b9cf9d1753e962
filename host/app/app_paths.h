// Where Orvina keeps its files on this machine.
#pragma once

#include <string>

#include "common/base/result.h"

namespace orvina {

// The library folder: the build-time override when set, else the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config) joined with "Orvina Music".
Result<std::string> libraryFolder();

// The user's configuration folder, as above, without the library name.
Result<std::string> userConfigFolder();

// What Orvina keeps between runs that is neither settings nor data: the
// window's size, the last look ($XDG_STATE_HOME, else ~/.local/state, joined
// with "orvina").
std::string stateFolder();

// Persistent website data (local storage) and the web cache of the page.
std::string webDataFolder();
std::string webCacheFolder();

// The folder of the extension that the web view loads into its content
// process: beside the binary in a build folder, else where the install put it
// relative to the binary. Empty when neither exists.
std::string webExtensionsFolder();
// Where webExtensionsFolder looks, for messages ("/a and /b").
std::string webExtensionsPlaces();

}  // namespace orvina
