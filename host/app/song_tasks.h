// What the page's RereadTags and EditSongs need beside the details: the ids
// as the page sends them checked, and a re-read run as an import runs (one at
// a time with imports, reported through "orvina:import" with "task":
// "reread", cancelled by CancelImport).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base/result.h"
#include "host/details/details_service.h"
#include "host/import/import.h"

namespace orvina {

// A list of song ids (64 lower-case hexadecimal digits each); `what` starts the error.
Result<std::vector<std::string>> songIdList(const nlohmann::json& value, const std::string& what);

// The "orvina:import" payload of a re-read: the import's keys ("seen" the
// songs to read, "done", "failed", "current", "cancelled") with "task" and "changed".
nlohmann::json rereadPayload(const char* phase, const DetailsService::RereadProgress& progress);

// Re-reads the songs `ids` names (all when empty): {"read", "changed", "failed", "cancelled"}.
Result<nlohmann::json> rereadSongTags(DetailsService& details, std::mutex& importMu, ImportControl& imports,
                                      const nlohmann::json& ids);

}  // namespace orvina
