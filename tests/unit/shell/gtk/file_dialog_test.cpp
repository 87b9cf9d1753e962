// The open-files dialog offers several files, only the listed types (in any
// letter case), no folder creation and no hidden files; the folder chooser
// offers several folders the same way, and takes away a folder it made itself.
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "shell/gtk/file_dialog.h"

namespace orvina::shell {
namespace {

TEST(ShellFileDialog, PatternsIgnoreLetterCase) {
    // Letters turn into a set of both cases, while the star, the dot and the digit stay as they
    // are.
    EXPECT_EQ(caseInsensitivePattern("*.mp3"), "*.[mM][pP]3");
    EXPECT_EQ(caseInsensitivePattern("*.flac"), "*.[fF][lL][aA][cC]");
}

TEST(ShellFileDialog, TakesAwayOnlyEmptyFoldersMadeWhileItWasOpen) {
    namespace fs = std::filesystem;
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/orvina-chooser-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    fs::create_directory(root / "older, empty");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // past the coarse clock's tick
    struct timespec opened {};
    // This clock moves in ticks of some milliseconds. The pauses before and after the reading put
    // the older folder clearly before it and the new ones clearly after; without them the times
    // could be equal and the cases would prove nothing.
    clock_gettime(CLOCK_REALTIME_COARSE, &opened);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    fs::create_directory(root / "new, empty");
    fs::create_directory(root / "new, with a file");
    std::ofstream(root / "new, with a file" / "song.mp3") << "x";
    std::ofstream(root / "new file.mp3") << "x";
    // The link itself is new, but it leads to an older, empty folder. Both must stay, and the
    // check after the loop makes sure that the target did.
    fs::create_directory_symlink(root / "older, empty", root / "new link");
    struct Case {
        const char* name;
        bool removed;
    } cases[] = {{"new, empty", true},    {"older, empty", false}, {"new, with a file", false},
                 {"new file.mp3", false}, {"new link", false},     {"missing", false}};
    for (const auto& test : cases) {
        const fs::path path = root / test.name;
        // symlink_status looks at the link and not at its target. Remembering whether the path
        // existed lets the missing case share the check below: it is absent before and after, and
        // nothing is reported as removed.
        bool existed = fs::exists(fs::symlink_status(path));
        EXPECT_EQ(removeFolderMadeSince(path.string(), opened), test.removed) << test.name;
        EXPECT_EQ(fs::exists(fs::symlink_status(path)), existed && !test.removed) << test.name;
    }
    EXPECT_TRUE(fs::is_directory(root / "older, empty"));
    fs::remove_all(root);
}

// Finds the dialog by searching GTK's list of top-level windows. If several choosers are open, the
// last in the list wins, so a test must not leave its own behind for the next. Returns null if
// there is none.
GtkFileChooser* shownChooser() {
    GList* toplevels = gtk_window_list_toplevels();
    GtkFileChooser* chooser = nullptr;
    for (GList* item = toplevels; item; item = item->next)
        if (GTK_IS_FILE_CHOOSER(item->data)) chooser = GTK_FILE_CHOOSER(item->data);
    g_list_free(toplevels);
    return chooser;
}

TEST(ShellFileDialog, OffersOnlyAudioFilesAndSeveralAtOnce) {
    // Without a display this returns false, where gtk_init would end the whole test process.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    showOpenFilesDialog(GTK_WINDOW(parent), "Add music to Orvina",
                        {{"Audio files", "*.mp3;*.m4a;*.wav;*.flac;*.ogg;*.aac"}}, [](std::vector<std::string>) {});
    GtkFileChooser* chooser = shownChooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Add music to Orvina");
    EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
    EXPECT_FALSE(gtk_file_chooser_get_create_folders(chooser));
    EXPECT_FALSE(gtk_file_chooser_get_show_hidden(chooser));
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(chooser)));

    GSList* filters = gtk_file_chooser_list_filters(chooser);
    ASSERT_EQ(g_slist_length(filters), 1u);
    GtkFileFilter* filter = GTK_FILE_FILTER(filters->data);
    // Only the list is freed. The chooser still owns the filter, which stays usable until the
    // chooser is destroyed below.
    g_slist_free(filters);
    EXPECT_STREQ(gtk_file_filter_get_name(filter), "Audio files");

    // The pattern has to match the whole name: "mp3" lacks the dot, and "a.mp3.txt" goes on after
    // the listed ending.
    struct Case {
        const char* name;
        bool offered;
    } cases[] = {{"song.mp3", true}, {"Song.MP3", true},  {"a.m4a", true},  {"a.wav", true},
                 {"a.flac", true},   {"a.ogg", true},     {"a.aac", true},   {"a.mp4", false},
                 {"notes.txt", false}, {"mp3", false},    {"a.mp3.txt", false}};
    for (const auto& test : cases) {
        GtkFileFilterInfo info{};
        // This flag tells GTK which field is filled in; name patterns are matched against the
        // display name.
        info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
        info.display_name = test.name;
        EXPECT_EQ(gtk_file_filter_filter(filter, &info) != FALSE, test.offered) << test.name;
    }
    gtk_widget_destroy(GTK_WIDGET(chooser));
    gtk_widget_destroy(parent);
}

TEST(ShellFileDialog, FolderChooserOffersSeveralFoldersAndAnswersCancelWithNothing) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The filler tells a callback that gave an empty list from one that never ran.
    std::vector<std::string> answer = {"not answered"};
    showOpenFoldersDialog(GTK_WINDOW(parent), "Add folders to Orvina",
                          [&answer](std::vector<std::string> paths) { answer = std::move(paths); });
    GtkFileChooser* chooser = shownChooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Add folders to Orvina");
    EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
    EXPECT_FALSE(gtk_file_chooser_get_create_folders(chooser));
    EXPECT_FALSE(gtk_file_chooser_get_show_hidden(chooser));
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(chooser)));
    // The response signal runs its handlers before this call returns, so the answer can be checked
    // at once, without a main loop.
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    EXPECT_TRUE(answer.empty());
    gtk_widget_destroy(parent);
}

}  // namespace
}  // namespace orvina::shell
