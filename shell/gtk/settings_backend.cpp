/*
 * Picks GTK's in-memory settings when neither a chosen backend nor a session bus is found, looking
 * only at environment variables and the file system.
 */
#include "shell/gtk/settings_backend.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include <glib.h>

namespace orvina::shell {

bool sessionBusPresent() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat info {};
    // A plain file named bus does not count.
    return ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

void chooseSettingsBackend() {
    if (std::getenv("GSETTINGS_BACKEND") || sessionBusPresent()) return;
    g_setenv("GSETTINGS_BACKEND", "memory", FALSE);
}

}  // namespace orvina::shell
