// Loaded by WebKitGTK into the web content process: keeps that process off
// the session bus, so that it does not publish an MPRIS player of its own for
// the page's audio element. WebKitGTK (2.50) offers no setting for this; it
// connects to the address in DBUS_SESSION_BUS_ADDRESS when a media element
// first plays, and Orvina's own player (mpris.cpp) already shows the
// page's playback to the desktop with shuffle and repeat besides. Nothing else
// in the web process needs the session bus: accessibility reaches its own bus
// through the address the UI process hands over. This file can go once
// WebKitGTK lets an application turn its media controls off.
#include <cstring>

#include <webkit2/webkit-web-extension.h>

namespace {

// An address that every D-Bus client refuses at once, without looking
// anywhere else for a bus (as an empty variable would: autolaunch, X11).
constexpr const char* kNoBus = "disabled:";
constexpr const char* kRefusedBusMessage = "Unable to connect to D-Bus session bus";

GLogFunc previousHandler = nullptr;

// WebKit warns once that it found no bus; that is the point here, so the
// warning is dropped and every other message passes on unchanged.
void filterRefusedBus(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    if (message && std::strncmp(message, kRefusedBusMessage, std::strlen(kRefusedBusMessage)) == 0) return;
    if (previousHandler) previousHandler(domain, level, message, nullptr);
    else g_log_default_handler(domain, level, message, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
    g_setenv("DBUS_SESSION_BUS_ADDRESS", kNoBus, TRUE);
    previousHandler = g_log_set_default_handler(filterRefusedBus, nullptr);
}
