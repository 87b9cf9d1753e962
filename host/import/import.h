// Importing audio into the library: the page's Import (files dialog) and
// ImportFolders (folder chooser), drops on the window, and importFile, which
// imports one file. Each import runs as an ImportRun (import_run.h). The
// dialogs are asked for through ImportDialogs, which the app gives over the
// shell's window, so that the import knows no windowing.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base/cancel_token.h"
#include "common/base/result.h"
#include "host/import/handed_over.h"
#include "host/import/import_run.h"
#include "host/library/library_folder.h"

namespace orvina {

// What every import of one library shares beside its lock: where its
// "orvina:import" payloads go and the way to cancel the one that runs.
class ImportControl {
public:
    // Set once, before imports start; empty sends nothing.
    std::function<void(const nlohmann::json& payload)> report;
    // Set once, before imports start: told of each group of files once listed.
    std::function<void(const std::vector<ImportedSong>&)> listed;
    // Set once, before imports start: told of each playlist file an import
    // made a playlist of, before the import's "finished".
    std::function<void(const ImportedPlaylist&)> playlist;
    // Whether tags can be read; the process's tag reader when empty. An
    // import refuses to start without one rather than add songs named after
    // their files.
    std::function<Result<void>()> tagReaderReady;

    // Stops the running import after the file in hand; nothing when none runs.
    void cancel();
    // For the process's end: cancels the running import and every later one
    // as it begins.
    void stop();

    // For the import that begins: a token that cancel() reaches until end().
    std::shared_ptr<CancelToken> begin();
    void end();

private:
    std::mutex mutex_;
    std::shared_ptr<CancelToken> running_;
    bool stopped_ = false;
};

// A choice of file types in the files dialog: "Audio files", "*.mp3;*.m4a".
struct ImportFileTypes {
    std::string displayName;
    std::string patterns;  // joined by ";"
};

// The dialogs an import asks the listener through. Both are modal on the
// main window and may block for as long as it is open; a cancel gives an
// empty list and no error.
class ImportDialogs {
public:
    virtual ~ImportDialogs() = default;
    // Several files, of the types offered.
    virtual Result<std::vector<std::string>> openFiles(const std::string& title,
                                                       const std::vector<ImportFileTypes>& types) = 0;
    // Several folders.
    virtual Result<std::vector<std::string>> openFolders(const std::string& title) = 0;
};

// The files dialog's title and filters: "Audio files" (the six extensions
// offered before, then the formats added since), "All supported files"
// (every extension of the media-type table and the playlist files) and
// "Playlists".
inline constexpr const char* importFilesTitle = "Add music to Orvina";
inline constexpr const char* importFoldersTitle = "Add folders to Orvina";
std::vector<ImportFileTypes> importFileFilters();

// The page's Import. Holds `importMu` for its whole run, dialog included, so
// that one import runs at a time; opens the files dialog through `dialogs`
// (an error while there is no window yet, null) and imports every pick in
// order: a folder (typed into the dialog) is imported as a folder. A
// cancelled dialog imports nothing, sends no event and is no error. Without a
// working tag reader no dialog opens: a "refused" event says why and nothing
// is imported.
Result<ImportResult> importFromDialog(LibraryFolder& library, std::mutex& importMu, ImportDialogs* dialogs,
                                      ImportControl* control = nullptr);

// The page's ImportFolders: the same with the folder chooser.
Result<ImportResult> importFoldersFromDialog(LibraryFolder& library, std::mutex& importMu, ImportDialogs* dialogs,
                                             ImportControl* control = nullptr);

// What was dropped on the window: the local paths of its files and folders,
// or, when it carried anything else, nothing and `refused` set.
struct DroppedItems {
    std::vector<std::string> paths;
    bool refused = false;
};

// Files and folders dropped on the window: imported as picks once the lock is
// free. A refused drop imports nothing and says why in a "refused" event.
ImportResult importDropped(LibraryFolder& library, std::mutex& importMu, const DroppedItems& drop,
                           ImportControl* control = nullptr);
inline constexpr const char* refusedDropMessage = "Only files and folders from this computer can be dropped here";

// Files, folders and playlists handed over to be opened (`orvina FILE…`, a
// second launch, the media controls' OpenUri): imported as picks once the
// lock is free; the songs by id in the order handed over. Without a working
// tag reader nothing is imported and a "refused" event says why.
HandedOver importOpened(LibraryFolder& library, std::mutex& importMu, const std::vector<std::string>& paths,
                        ImportControl* control = nullptr);

// Imports one file and lists it at once: true when it was added, false when
// the library holds its content already, or the reason it could not be imported.
Result<bool> importFile(LibraryFolder& library, const std::string& path);

}  // namespace orvina
