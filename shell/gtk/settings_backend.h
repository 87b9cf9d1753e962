// Where GTK keeps its settings (the file dialog's last folder and sort) when
// the session has no bus to reach the usual store through.
#pragma once

namespace orvina::shell {

// Without a session bus the usual store (dconf) has no service to write
// through: each change logs a warning ("failed to commit changes to dconf",
// dozens for one use of the file dialog), and GIO may start a bus of its own
// with dbus-launch that outlives the app and writes its files later. Such a
// session (a virtual display, a bare X server) keeps GTK's settings in memory
// for the run instead. A GSETTINGS_BACKEND of the listener's own is kept.
// Changes the environment, so it runs before any thread starts.
void chooseSettingsBackend();

// Whether a session bus can be reached without starting one: the address in
// DBUS_SESSION_BUS_ADDRESS, or the socket "bus" in XDG_RUNTIME_DIR.
bool sessionBusPresent();

}  // namespace orvina::shell
