// A desktop notification when another song starts, through the freedesktop
// notification service on the session bus (org.freedesktop.Notifications).
// Each notification replaces the one before, so a listener skipping through
// the queue sees one notification, not a pile. Off until the page turns it
// on (orvinaSongNotifications). Main thread only.
#pragma once

#include <string>

#include <gio/gio.h>

namespace orvina::media_controls {

// The media controls call this whenever the song plays; `track` changes with
// the song. A song notifies once, when it first plays after it was chosen, and
// only while notifications are on. Without the service nothing is shown.
void songPlaying(GDBusConnection* connection, unsigned track, const std::string& title, const std::string& artist,
                 const std::string& coverPath);

}  // namespace orvina::media_controls
