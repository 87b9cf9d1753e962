// Drops from other applications onto the web view: a list of local files
// and folders ("text/uri-list" with file: addresses) is handed to the shell's
// drop callback; anything else is taken too, so that the web view never acts
// on it (it would try to open a dropped file or address as a page), and
// reported as refused. Drags that begin inside the page are left to the web
// view, which runs the page's own drag and drop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "shell/shell.h"

namespace orvina::shell {

// Main thread only. `onDrop` runs on the main thread and must return at once.
void acceptDrops(GtkWidget* view, std::function<void(Drop)> onDrop);

// The drop for the lines of a "text/uri-list": every address must be a
// file: address of this machine, or the whole drop is refused.
Drop dropFromUris(const std::vector<std::string>& uris);

}  // namespace orvina::shell
