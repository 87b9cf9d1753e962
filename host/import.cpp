// Placeholder until the audio import lands.
#include "host/desktop.h"

namespace orvina {

void to_json(nlohmann::json& out, const ImportResult& result) {
    out = nlohmann::json::object({{"added", result.Added}, {"duplicate", result.Duplicate}, {"failed", result.Failed}});
}

Result<ImportResult> Desktop::Import() { return makeError("importing music is not available yet"); }
Result<bool> Desktop::importFile(const std::string&) { return makeError("importing music is not available yet"); }

}  // namespace orvina
