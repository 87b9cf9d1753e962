#include "shell/gtk/file_dialog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <sstream>

namespace orvina::shell {

std::string caseInsensitivePattern(const std::string& pattern) {
    std::string out;
    for (char c : pattern) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (std::isalpha(byte)) {
            out += '[';
            out += static_cast<char>(std::tolower(byte));
            out += static_cast<char>(std::toupper(byte));
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

bool removeFolderMadeSince(const std::string& path, const struct timespec& since) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_BTIME, &info) != 0) return false;
    // Without a birth time there is no telling it from a folder the listener made.
    if (!S_ISDIR(info.stx_mode) || !(info.stx_mask & STATX_BTIME)) return false;
    const auto& born = info.stx_btime;
    if (born.tv_sec < since.tv_sec || (born.tv_sec == since.tv_sec && born.tv_nsec < since.tv_nsec)) return false;
    return ::rmdir(path.c_str()) == 0;  // refused unless empty
}

namespace {

// GTK sizes the chooser for a desktop, about 1100 by 850 pixels, and a window
// manager keeps it on screen. Without one (a virtual display, a bare X
// server) nothing does: on an 800-pixel screen its location field and its
// buttons lie off the edges. Once it is shown, it is made to fit the
// work area of its monitor, with a margin, and placed inside it.
void fitOnScreen(GtkWidget* dialog) {
    GdkWindow* window = gtk_widget_get_window(dialog);
    if (!window) return;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(dialog), window);
    if (!monitor) return;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const int margin = std::min(area.width, area.height) / 20;
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(GTK_WINDOW(dialog), &width, &height);
    gtk_window_get_position(GTK_WINDOW(dialog), &x, &y);
    const int fittedWidth = std::min(width, area.width - 2 * margin);
    const int fittedHeight = std::min(height, area.height - 2 * margin);
    if (fittedWidth != width || fittedHeight != height) gtk_window_resize(GTK_WINDOW(dialog), fittedWidth, fittedHeight);
    const int left = std::clamp(x, area.x + margin, area.x + area.width - margin - fittedWidth);
    const int top = std::clamp(y, area.y + margin, area.y + area.height - margin - fittedHeight);
    if (left != x || top != y) gtk_window_move(GTK_WINDOW(dialog), left, top);
}

void showChooser(GtkWindow* parent, const std::string& title, GtkFileChooserAction action,
                 const std::vector<FileFilter>& filters, std::function<void(std::vector<std::string>)> done,
                 const std::string& suggestedName = {}) {
    const bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), parent, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    saving ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, !saving);
    gtk_file_chooser_set_create_folders(chooser, saving);
    if (saving) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_file_chooser_set_current_name(chooser, suggestedName.c_str());
    }
    gtk_file_chooser_set_show_hidden(chooser, FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    for (const auto& filter : filters) {
        GtkFileFilter* fileFilter = gtk_file_filter_new();
        gtk_file_filter_set_name(fileFilter, filter.displayName.c_str());
        std::stringstream patterns(filter.patterns);
        std::string pattern;
        while (std::getline(patterns, pattern, ';'))
            if (!pattern.empty()) gtk_file_filter_add_pattern(fileFilter, caseInsensitivePattern(pattern).c_str());
        gtk_file_chooser_add_filter(chooser, fileFilter);  // takes ownership
    }

    // GTK's file chooser can leave its location field as the dialog's focus
    // once the field is unrealized (after Return in it answered the dialog);
    // a key event then reaches the field and GTK prints a
    // WIDGET_REALIZED_FOR_EVENT critical. Such an event can go nowhere, so
    // the dialog drops it first.
    for (const char* signal : {"key-press-event", "key-release-event"}) {
        g_signal_connect(dialog, signal, G_CALLBACK(+[](GtkWidget* window, GdkEventKey*, gpointer) -> gboolean {
                             GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
                             return focus && !gtk_widget_get_realized(focus);
                         }),
                         nullptr);
    }

    struct Answer {
        std::function<void(std::vector<std::string>)> done;
        struct timespec opened;
    };
    auto* answer = new Answer{std::move(done), {}};
    clock_gettime(CLOCK_REALTIME_COARSE, &answer->opened);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
        auto* answer = static_cast<Answer*>(data);
        std::vector<std::string> paths;
        if (response == GTK_RESPONSE_ACCEPT) {
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
            for (GSList* item = files; item; item = item->next) {
                paths.emplace_back(static_cast<char*>(item->data));
                g_free(item->data);
            }
            g_slist_free(files);
        }
        // A folder the chooser made itself goes again; its path stays in the
        // answer, so that the import reports it as not found instead of
        // quietly importing nothing.
        if (gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)) == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER)
            for (const auto& path : paths) removeFolderMadeSince(path, answer->opened);
        gtk_widget_destroy(GTK_WIDGET(dialog));
        answer->done(std::move(paths));
        delete answer;
    }), answer);
    g_signal_connect_after(dialog, "map", G_CALLBACK(+[](GtkWidget* shown, gpointer) { fitOnScreen(shown); }), nullptr);
    gtk_widget_show(dialog);
}

}  // namespace

void showOpenFilesDialog(GtkWindow* parent, const std::string& title, const std::vector<FileFilter>& filters,
                         std::function<void(std::vector<std::string>)> done) {
    showChooser(parent, title, GTK_FILE_CHOOSER_ACTION_OPEN, filters, std::move(done));
}

void showSaveFileDialog(GtkWindow* parent, const std::string& title, const std::string& suggestedName,
                        const std::vector<FileFilter>& filters, std::function<void(std::vector<std::string>)> done) {
    showChooser(parent, title, GTK_FILE_CHOOSER_ACTION_SAVE, filters, std::move(done), suggestedName);
}

void showOpenFoldersDialog(GtkWindow* parent, const std::string& title,
                           std::function<void(std::vector<std::string>)> done) {
    showChooser(parent, title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, {}, std::move(done));
}

}  // namespace orvina::shell
