// A later launch brings the window forward. A desktop raises a window only
// for a request it can trust: on Wayland an xdg-activation token that it
// handed the launcher, on X11 a startup-notification id with the launch's
// time. Without one GNOME, for one, only says that the window is ready.
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "shell/activation.h"
#include "shell/gtk/running_shell.h"

namespace orvina::shell {

void activateWindow(RunningShell& shell, const std::string& token) {
    if (!shell.window || shell.closing) return;
    GtkWindow* window = GTK_WINDOW(shell.window);
    GdkDisplay* display = gtk_widget_get_display(shell.window);
    gtk_window_deiconify(window);
    gtk_widget_show(shell.window);
    if (!token.empty()) {
#ifdef GDK_WINDOWING_WAYLAND
        // The next focus request (the present below) activates with it.
        if (GDK_IS_WAYLAND_DISPLAY(display)) gdk_wayland_display_set_startup_notification_id(display, token.c_str());
#endif
#ifdef GDK_WINDOWING_X11
        // Sets the window's _NET_STARTUP_ID and its user time from the id.
        if (GDK_IS_X11_DISPLAY(display)) gtk_window_set_startup_id(window, token.c_str());
#endif
    }
    gtk_window_present_with_time(window, startupTimestamp(token));
}

}  // namespace orvina::shell
