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

// "*.mp3" -> "*.[mM][pP]3", so that Song.MP3 is offered like song.mp3.
std::string caseInsensitivePattern(const std::string& pattern);

}  // namespace orvina::shell
