// Placeholder until the floating player lands: reports are accepted and dropped.
#include "host/desktop.h"

namespace orvina {

void Desktop::DisplayNotch(bool, const std::string&, const std::string&, const std::string&, const std::string&, bool) {}
void Desktop::DisplayNotchWithArtwork(bool, const std::string&, const std::string&, const std::string&,
                                      const std::string&, bool, const std::string&) {}
void Desktop::FocusFloatingPlayer() {}

}  // namespace orvina
