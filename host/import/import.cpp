/*
 * Entry points for importing from dialogs, drops and opened files. Each of these takes importMu,
 * so one import runs at a time, and checks that tags can be read before anything is imported. They
 * then meet in importPicks, which ties a run to the control's cancel token and reports.
 * ImportControl guards that token with its own mutex, so cancel and stop can reach an import while
 * importMu is held.
 */
#include "host/import/import.h"

#include "host/library/media_types.h"
#include "host/playlists/playlist_files.h"
#include "host/tags/tag_worker.h"

namespace orvina {
namespace {

// The listener reads the refusal as a sentence.
std::string sentence(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// False, after telling the page why, when tags cannot be read.
bool canReadTags(ImportControl* control) {
    // The control may bring its own readiness check; without one, or without a control, the
    // general check is asked.
    auto ready = control && control->tagReaderReady ? control->tagReaderReady() : tagReaderReady();
    if (ready.ok()) return true;
    if (control && control->report) control->report(importRefusedPayload(sentence(ready.error().message)));
    return false;
}

// Every pick in order, playlist files made playlists of (told before the
// import's "finished"); `handedOver` receives what they resolved to.
ImportResult importPicks(LibraryFolder& library, const std::vector<std::string>& paths, ImportControl* control,
                         HandedOver* handedOver = nullptr) {
    ImportRun::Report report;
    std::shared_ptr<CancelToken> cancel;
    if (control) {
        report = control->report;
        cancel = control->begin();
    }
    // The inner scope destroys the run before end() lets go of the token, so the import stays
    // cancellable for as long as the run exists.
    ImportResult result;
    {
        ImportRun run(library, report, cancel);
        if (control && control->listed) run.onListed(control->listed);
        HandedOver outcome = importHandedOver(run, paths);
        if (control && control->playlist)
            for (const auto& playlist : outcome.playlists) control->playlist(playlist);
        result = run.finish();
        // Moved only after the playlists have been reported from it.
        if (handedOver) *handedOver = std::move(outcome);
    }
    if (control) control->end();
    return result;
}

}  // namespace

// Acts on the import in progress only: with none running it does nothing, and the next import
// starts with a fresh token.
void ImportControl::cancel() {
    std::lock_guard lock(mutex_);
    if (running_) running_->cancel();
}

void ImportControl::stop() {
    std::lock_guard lock(mutex_);
    // Unlike cancel, this is remembered: begin() hands every later import a token that is already
    // cancelled.
    stopped_ = true;
    if (running_) running_->cancel();
}

std::shared_ptr<CancelToken> ImportControl::begin() {
    std::lock_guard lock(mutex_);
    running_ = CancelToken::create();
    if (stopped_) running_->cancel();
    return running_;
}

void ImportControl::end() {
    std::lock_guard lock(mutex_);
    running_.reset();
}

std::vector<ImportFileTypes> importFileFilters() {
    // The six extensions offered first, then every format added beside the
    // table's first seven rows; the second filter offers the whole table.
    std::string audio = "*.mp3;*.m4a;*.wav;*.flac;*.ogg;*.aac";
    std::string all;
    const auto table = mediaTypeTable();
    for (std::size_t row = 0; row < table.size(); ++row) {
        const std::string pattern = "*" + std::string(table[row].first);
        // The separator goes before each pattern except the first, so the list has no empty
        // pattern at its start.
        all += (all.empty() ? "" : ";") + pattern;
        // Rows 0 to 6 are skipped because the literal above already stands for them. Changing the
        // order of the table's first seven rows therefore changes what this filter offers.
        if (row >= 7) audio += ";" + pattern;
    }
    // Playlist files bring in the songs they name.
    all += std::string(";") + playlistPatterns;
    return {{"Audio files", audio}, {"All supported files", all}, {"Playlists", playlistPatterns}};
}

Result<ImportResult> importFromDialog(LibraryFolder& library, std::mutex& importMu, ImportDialogs* dialogs,
                                      ImportControl* control) {
    // Held while the dialog is open as well, so a second import waits until this one is dismissed
    // or done.
    std::lock_guard importLock(importMu);
    if (!dialogs) return makeError("the application window is not ready");
    // Asked before the dialog opens, so that nobody picks files in vain. The page has been told
    // the reason by then, so the result is an empty count and not an error.
    if (!canReadTags(control)) return ImportResult{};
    auto picked = dialogs->openFiles(importFilesTitle, importFileFilters());
    if (!picked.ok()) return picked.error();
    if (picked.value().empty()) return ImportResult{};
    return importPicks(library, picked.value(), control);
}

Result<ImportResult> importFoldersFromDialog(LibraryFolder& library, std::mutex& importMu, ImportDialogs* dialogs,
                                             ImportControl* control) {
    std::lock_guard importLock(importMu);
    if (!dialogs) return makeError("the application window is not ready");
    if (!canReadTags(control)) return ImportResult{};
    auto picked = dialogs->openFolders(importFoldersTitle);
    if (!picked.ok()) return picked.error();
    if (picked.value().empty()) return ImportResult{};
    return importPicks(library, picked.value(), control);
}

ImportResult importDropped(LibraryFolder& library, std::mutex& importMu, const DroppedItems& drop,
                           ImportControl* control) {
    // Checked before the lock is taken, so a refused or empty drop is answered at once even while
    // another import runs.
    if (drop.refused || drop.paths.empty()) {
        if (control && control->report) control->report(importRefusedPayload(refusedDropMessage));
        return ImportResult{};
    }
    std::lock_guard importLock(importMu);
    if (!canReadTags(control)) return ImportResult{};
    return importPicks(library, drop.paths, control);
}

HandedOver importOpened(LibraryFolder& library, std::mutex& importMu, const std::vector<std::string>& paths,
                        ImportControl* control) {
    std::lock_guard importLock(importMu);
    HandedOver outcome;
    // Nothing to open and tags that cannot be read both give an empty outcome; only the second is
    // reported to the page.
    if (paths.empty() || !canReadTags(control)) return outcome;
    (void)importPicks(library, paths, control, &outcome);
    return outcome;
}

// Imports one file in a run of its own, without a control, so it neither reports nor can be
// cancelled through one. It does not take importMu. The run is still finished, but its totals are
// dropped in favour of the file's own result.
Result<bool> importFile(LibraryFolder& library, const std::string& path) {
    ImportRun run(library);
    auto added = run.importFileNow(path);
    (void)run.finish();
    return added;
}

}  // namespace orvina
