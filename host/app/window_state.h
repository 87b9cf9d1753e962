// The main window's size and maximised state, kept between runs in a small
// file under the user's state folder (never in the library folder, which
// holds music and may be shared).
#pragma once

#include <string>

#include "common/base/result.h"
#include "shell/shell.h"

namespace orvina {

// $XDG_STATE_HOME/orvina/window.json, else ~/.local/state/orvina/window.json.
std::string windowStateFile();

// The saved state; an error when there is none or it cannot be read, and the
// window then opens at its default size. Sizes are clamped to sane bounds.
Result<shell::WindowGeometry> readWindowState(const std::string& path);
// Writes the state through the atomic writer, creating its folder.
Result<void> saveWindowState(const std::string& path, const shell::WindowGeometry& geometry);

}  // namespace orvina
