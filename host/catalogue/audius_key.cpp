/*
 * Checks, loads and stores the listener's optional API key, kept as a one-member JSON object in a
 * file of its own. An empty string means no key throughout: checking lets it pass, loading gives
 * it for whatever cannot be used, and saving it removes the file. Saving writes the key as given,
 * so text from the listener has to go through the check first.
 */
#include "host/catalogue/audius_key.h"

#include <cctype>
#include <cerrno>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "common/base/atomic_file.h"
#include "common/base/file_util.h"
#include "common/base/json_input.h"

namespace orvina {

namespace {

// The same limits bound both the read of the file and its parse.
constexpr JsonInputLimits keyFileLimits{4096, 2};
constexpr std::size_t longestKey = 128;

}  // namespace

Result<std::string> audiusApiKeyFromText(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    // Measured after trimming, so surrounding white space does not count. Empty text passes this
    // and the loop below, and comes back as "".
    if (text.size() > longestKey) return makeError("an Audius API key has at most 128 characters");
    for (char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            return makeError("an Audius API key holds only letters, digits, dashes and underscores");
    }
    return std::string(text);
}

std::string readAudiusApiKey(const std::string& path) {
    auto bytes = readFileIfExists(path, keyFileLimits.maxBytes);
    if (!bytes.ok() || !bytes.value()) return {};
    auto parsed = parseJsonInput(*bytes.value(), keyFileLimits);
    if (!parsed.ok() || !parsed.value().is_object()) return {};
    auto key = parsed.value().find("apiKey");
    if (key == parsed.value().end() || !key->is_string()) return {};
    // The file may have been edited by hand, so its key meets the same rules as a typed one.
    auto checked = audiusApiKeyFromText(key->get<std::string>());
    return checked.ok() ? checked.value() : std::string();
}

Result<void> saveAudiusApiKey(const std::string& path, const std::string& key) {
    if (key.empty()) {
        // A file that is already gone counts as removed, so clearing the key twice succeeds.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return systemError("remove", path, errno);
        return success();
    }
    nlohmann::json record = {{"apiKey", key}};
    auto saved = replaceFileAtomically(path, record.dump() + "\n", ".audius-key-");
    if (!saved.ok()) return wrapError("save Audius API key", saved.error());
    return success();
}

}  // namespace orvina
