// Importing audio files into the library: the page's Import with its open
// dialog, and importFile, which copies one file under the SHA-256 digest of
// its bytes, reads its tags and cover, and appends it to the index.
#pragma once

#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "host/base/result.h"
#include "host/library/library_folder.h"
#include "shell/shell.h"

namespace orvina {

struct ImportResult {
    int Added = 0;      // "added"
    int Duplicate = 0;  // "duplicate"
    int Failed = 0;     // "failed"
};
void to_json(nlohmann::json& out, const ImportResult& result);

// The page's Import. Holds `importMu` for its whole run, dialog included, so
// that one import runs at a time; opens the multi-file dialog on `window`
// (an error while there is no window yet) and imports every picked file in
// order. A cancelled dialog imports nothing and is no error.
Result<ImportResult> importFromDialog(LibraryFolder& library, std::mutex& importMu, shell::Context* window);

// Imports one file: true when it was added, false when the library holds its
// content already, or the reason it could not be imported.
Result<bool> importFile(LibraryFolder& library, const std::string& path);

}  // namespace orvina
