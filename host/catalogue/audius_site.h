// The song pages on audius.co that "Open on Audius" may open: nothing else
// reaches the desktop's browser from the page.
#pragma once

#include <string>
#include <string_view>

#include "common/base/result.h"

namespace orvina {

// `address` when it is "https://audius.co/" followed by a path of letters,
// digits and "-._~%/" (no "..", no query or fragment, no user or port);
// otherwise "open song page: …".
Result<std::string> audiusSongPage(std::string_view address);

}  // namespace orvina
