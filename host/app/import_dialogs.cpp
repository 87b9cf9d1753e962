/*
 * Passes the import's requests for files and folders to the shell's dialogs, and a drop's paths
 * and refusals to the import.
 */
#include "host/app/import_dialogs.h"

namespace orvina {

// `window_` is used unchecked, so callers must first go through available().
Result<std::vector<std::string>> ShellImportDialogs::openFiles(const std::string& title,
                                                               const std::vector<ImportFileTypes>& types) {
    std::vector<shell::FileFilter> filters;
    filters.reserve(types.size());
    for (const auto& type : types) filters.push_back({type.displayName, type.patterns});
    return window_->openFiles(title, filters);
}

Result<std::vector<std::string>> ShellImportDialogs::openFolders(const std::string& title) {
    return window_->openFolders(title);
}

DroppedItems droppedItems(const shell::Drop& drop) { return DroppedItems{drop.paths, drop.refused}; }

}  // namespace orvina
