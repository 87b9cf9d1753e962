/*
 * Checks song ids sent as JSON and runs a re-read of their tags under the same mutex and
 * ImportControl that the caller hands in for imports. rereadSongTags validates the ids first, then
 * takes the lock, makes sure the tag reader is ready, and reports "started", "progress" and
 * "finished" through rereadPayload, which reshapes the progress into the import's event.
 */
#include "host/app/song_tasks.h"

#include "common/base/digest.h"
#include "host/tags/tag_worker.h"

namespace orvina {

Result<std::vector<std::string>> songIdList(const nlohmann::json& value, const std::string& what) {
    if (!value.is_array()) return makeError(what + ": the songs must be a list of ids");
    std::vector<std::string> ids;
    ids.reserve(value.size());
    for (const auto& id : value) {
        // The type test must come first, because get_ref throws on a value that isn't a string.
        // One bad id refuses the whole list.
        if (!id.is_string() || !isSha256Hex(id.get_ref<const std::string&>()))
            return makeError(what + ": a song id must be 64 hexadecimal digits");
        ids.push_back(id.get<std::string>());
    }
    return ids;
}

nlohmann::json rereadPayload(const char* phase, const DetailsService::RereadProgress& progress) {
    ImportProgress counts;
    counts.seen = progress.total;
    counts.done = progress.done;
    counts.failed = progress.failed;
    counts.current = progress.current;
    counts.cancelled = progress.cancelled;
    nlohmann::json payload = importEventPayload(phase, counts);
    payload["task"] = "reread";
    payload["changed"] = progress.changed;
    return payload;
}

Result<nlohmann::json> rereadSongTags(DetailsService& details, std::mutex& importMu, ImportControl& imports,
                                      const nlohmann::json& ids) {
    auto wanted = songIdList(ids, "re-read tags");
    if (!wanted.ok()) return wanted.error();
    // Held until the function returns, so another holder of this mutex waits for the whole re-read
    // and not just for its start.
    std::lock_guard importLock(importMu);
    // A check set on the ImportControl takes precedence over the general one. A refusal is both
    // reported as an event and returned as the error.
    if (auto ready = imports.tagReaderReady ? imports.tagReaderReady() : tagReaderReady(); !ready.ok()) {
        if (imports.report) {
            nlohmann::json refused = importRefusedPayload(ready.error().message);
            refused["task"] = "reread";
            imports.report(refused);
        }
        return ready.error();
    }
    auto report = [&](const char* phase, const DetailsService::RereadProgress& progress) {
        if (imports.report) imports.report(rereadPayload(phase, progress));
    };
    report("started", {});
    auto cancel = imports.begin();
    auto outcome = details.rereadTags(wanted.value(), cancel,
                                      [&](const DetailsService::RereadProgress& progress) { report("progress", progress); });
    // The run is ended before "finished" goes out, so whoever reacts to that event finds it
    // already over.
    imports.end();
    report("finished", outcome);
    // The done count includes failures: 10 done with 2 failed gives "read" 8.
    return nlohmann::json{{"read", outcome.done - outcome.failed},
                          {"changed", outcome.changed},
                          {"failed", outcome.failed},
                          {"cancelled", outcome.cancelled}};
}

}  // namespace orvina
