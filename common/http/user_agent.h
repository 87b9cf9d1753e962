// How Orvina names itself to the services it asks: "Orvina/<version>
// (Linux)", the build's version.
#pragma once

#include <string>

namespace orvina {

std::string orvinaUserAgent();

}  // namespace orvina
