// Placeholder until the catalogue client lands.
#include "host/desktop.h"

namespace orvina {

// These three fail at once with the same text and ignore their arguments, so a caller gets an
// error and never a value.
Result<nlohmann::json> Desktop::SearchCatalogue(const std::string&) { return makeError("online catalogue is not available yet"); }
Result<nlohmann::json> Desktop::HomeCatalogue() { return makeError("online catalogue is not available yet"); }
Result<nlohmann::json> Desktop::RelatedCatalogue(const std::string&) { return makeError("online catalogue is not available yet"); }

}  // namespace orvina
