// The files and addresses given on the command line (`orvina FILE… URI…`,
// the desktop entry's %U): local paths made absolute against the folder the
// command ran in, file:// addresses decoded; any other address is refused
// with the reason, since only files on this computer can be opened.
#pragma once

#include <string>
#include <vector>

namespace orvina {

struct OpenArguments {
    std::vector<std::string> paths;   // absolute, in the order given
    std::vector<std::string> refused; // "cannot open ADDRESS: …" for each address refused
};

OpenArguments openArguments(const std::vector<std::string>& given, const std::string& workingFolder);

}  // namespace orvina
