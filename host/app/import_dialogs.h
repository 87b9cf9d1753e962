// The import's dialogs and drops as the shell gives them: the files dialog
// and the folder chooser on the main window, and what was dropped on it.
#pragma once

#include <string>
#include <vector>

#include "host/import/import.h"
#include "shell/shell.h"

namespace orvina {

class ShellImportDialogs final : public ImportDialogs {
public:
    // `window` is null until the shell's start-up callback has run.
    explicit ShellImportDialogs(shell::Context* window) : window_(window) {}
    // These dialogs, or null while there is no window to show them on.
    ImportDialogs* available() { return window_ ? this : nullptr; }

    Result<std::vector<std::string>> openFiles(const std::string& title,
                                               const std::vector<ImportFileTypes>& types) override;
    Result<std::vector<std::string>> openFolders(const std::string& title) override;

private:
    shell::Context* window_;
};

DroppedItems droppedItems(const shell::Drop& drop);

}  // namespace orvina
