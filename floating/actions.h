// The way back from the floating panel to the page: panel actions become the
// page event "orvina:notch", and "open" restores the main window natively.
#pragma once

#include <string>

#include "floating/notch_entries.h"

namespace orvina {

// Emits "orvina:notch" with the single argument `action` from a background
// task, through the published desktop's context. Dropped (not replayed) when
// no desktop has been published yet.
void notchAction(const std::string& action);

}  // namespace orvina
