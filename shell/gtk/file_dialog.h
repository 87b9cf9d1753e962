// The multi-file open dialog and the folder chooser, modal on the main window.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "shell/shell.h"

namespace orvina::shell {

// Main thread only. `done` receives the absolute paths, or an empty list on cancel.
void showOpenFilesDialog(GtkWindow* parent, const std::string& title, const std::vector<FileFilter>& filters,
                         std::function<void(std::vector<std::string>)> done);

// Main thread only. Several folders may be chosen; `done` receives their
// absolute paths, or an empty list on cancel.
void showOpenFoldersDialog(GtkWindow* parent, const std::string& title,
                           std::function<void(std::vector<std::string>)> done);

// Main thread only. `done` receives the chosen path (one), or an empty list on cancel.
void showSaveFileDialog(GtkWindow* parent, const std::string& title, const std::string& suggestedName,
                        const std::vector<FileFilter>& filters, std::function<void(std::vector<std::string>)> done);

// GTK's folder chooser makes the folder named in its location field when no
// such folder exists, whatever its create-folders setting says: a name half
// typed, or one the field completed to a common prefix ("Artist" for
// "Artist 01", "Artist 02"), becomes an empty folder among the listener's
// music. Removes `path` if it is an empty folder made at `since` or later
// (CLOCK_REALTIME_COARSE, the file system's clock); tells whether it did.
bool removeFolderMadeSince(const std::string& path, const struct timespec& since);

// "*.mp3" -> "*.[mM][pP]3", so that Song.MP3 is offered like song.mp3.
std::string caseInsensitivePattern(const std::string& pattern);

}  // namespace orvina::shell
