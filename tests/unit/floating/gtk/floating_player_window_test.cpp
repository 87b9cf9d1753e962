// The floating player's window under a real X server (Xvfb, 1280×800, no window
// manager): placement at each edge, texts and states, actions of the buttons
// and menu, hover with a real pointer (xdotool), keyboard focus and the
// accessible names. The entries are called as the host calls them and the
// GTK main loop is driven until each expected state, with a time limit.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "floating/gtk/action_route.h"
#include "floating/gtk/floating_player.h"
#include "floating/player_entries.h"

namespace {

// Drives the real player window on the test's own thread: an entry such as orvinaNotch is called,
// the GTK main loop is pumped by hand until the window reaches the expected state, and then frame,
// widgets and recorded codes are compared. Nothing moves between pumps, so a check right after a
// call sees only what that call did synchronously. The window is hidden between tests rather than
// destroyed, and the recorded codes and the pointer position outlive a test too, so SetUp and
// TearDown put them back.
std::vector<int> actionCodes;

// Registered in place of the host's action entry: codes are recorded instead of sent to the page.
void recordAction(std::int32_t code) { actionCodes.push_back(code); }

}  // namespace

namespace orvina::floating {
namespace {

constexpr auto kWaitLimit = std::chrono::seconds(5);

// Handles everything that is ready without blocking, checks `done`, then sleeps 2 ms and repeats.
// After the deadline it drains the loop and checks once more, so a state reached through the last
// events still counts.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (done()) return true;
        g_usleep(2000);
    }
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return done();
}

void pumpFor(std::chrono::milliseconds duration) {
    // The condition never holds, so the loop runs for the whole duration. Used to show that
    // something does not happen.
    pumpUntil([] { return false; }, duration);
}

// The window's frame as the X server has it.
Rect windowFrame() {
    FloatingPlayer* player = currentFloatingPlayer();
    GdkWindow* window = player ? gtk_widget_get_window(GTK_WIDGET(player->window)) : nullptr;
    // No player yet, or one without a GDK window, gives an all-zero frame, which matches none of
    // the expected ones.
    if (!window) return {};
    GdkRectangle extents;
    gdk_window_get_frame_extents(window, &extents);
    return Rect{static_cast<double>(extents.x), static_cast<double>(extents.y), static_cast<double>(extents.width),
                static_cast<double>(extents.height)};
}

::testing::AssertionResult waitForFrame(const Rect& expected) {
    // The match is exact, so the sizes an animation passes through do not count as arrival.
    if (pumpUntil([&] { return windowFrame() == expected; })) return ::testing::AssertionSuccess();
    Rect frame = windowFrame();
    return ::testing::AssertionFailure() << "the window is at " << frame.x << ", " << frame.y << ", " << frame.width
                                         << " × " << frame.height;
}

void runCommand(const std::string& command) {
    // Blocks until the command has ended, and the main loop stands still meanwhile: the events it
    // causes are handled at the next pump. The assertion leaves only this helper, so the calling
    // test goes on after a failure.
    int status = std::system(command.c_str());
    ASSERT_EQ(status, 0) << command;
}

void movePointer(int x, int y) {
    runCommand("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
}

// The first 1 shows the window and the third argument says that a song is selected. Hiding and the
// state without a song call orvinaNotch directly.
void showSong(const char* edge, const char* title = "Song", const char* artist = "Artist", bool playing = false,
              const char* cover = "") {
    orvinaNotch(1, playing ? 1 : 0, 1, edge, title, artist, cover);
}

std::string tooltipOf(GtkWidget* widget) {
    // GTK returns a new string that has to be freed, or null without a tooltip. The accessible
    // name and the icon name below belong to their objects and must not be freed.
    gchar* text = gtk_widget_get_tooltip_text(widget);
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

std::string accessibleName(GtkWidget* widget) {
    const char* name = atk_object_get_name(gtk_widget_get_accessible(widget));
    return name ? name : "";
}

std::string iconOf(GtkWidget* image) {
    const gchar* name = nullptr;
    gtk_image_get_icon_name(GTK_IMAGE(image), &name, nullptr);
    return name ? name : "";
}

class FloatingPlayerWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init(nullptr, nullptr);
        // Has to come before any button is pressed, so that the codes end up in actionCodes.
        registerActionEntry(recordAction);
        // Start with the pointer away from where any window is placed.
        movePointer(640, 400);
    }

    void SetUp() override {
        actionCodes.clear();
        // A window that appears under the pointer would get an enter event and could expand. The
        // point (640, 400) lies outside the frames of all four edges, collapsed and expanded.
        movePointer(640, 400);
    }

    void TearDown() override {
        orvinaNotch(0, 0, 0, "top", "", "", "");
        // Waits for the hiding to take effect, so the next test does not start with a visible
        // window. The player is null if no test has shown it so far.
        pumpUntil([] {
            FloatingPlayer* player = currentFloatingPlayer();
            return !player || !gtk_widget_get_visible(GTK_WIDGET(player->window));
        });
    }

    // Does not check for null, so a test first waits for the window to appear.
    FloatingPlayer& player() { return *currentFloatingPlayer(); }
};

TEST_F(FloatingPlayerWindow, EveryEdgeCollapsedAndExpandedMatchesTheTable) {
    struct Case {
        const char* edge;
        Rect collapsed, expanded;
    };
    // Follows from the 1280×800 screen, a margin of 10 and the sizes 112×60 and 360×60. Centred:
    // (1280 − 112) / 2 = 584 and (1280 − 360) / 2 = 460. At the right edge: 1280 − 10 − 112 = 1158
    // and 1280 − 10 − 360 = 910. At the bottom: 800 − 10 − 60 = 730. Halfway down: (800 − 60) / 2
    // = 370.
    const Case cases[] = {
        {"top", {584, 10, 112, 60}, {460, 10, 360, 60}},
        {"bottom", {584, 730, 112, 60}, {460, 730, 360, 60}},
        {"left", {10, 370, 112, 60}, {10, 370, 360, 60}},
        {"right", {1158, 370, 112, 60}, {910, 370, 360, 60}},
    };
    for (const auto& c : cases) {
        // From the second round on, the window is still expanded at the previous edge. The new
        // edge alone has to collapse it.
        showSong(c.edge);
        ASSERT_TRUE(waitForFrame(c.collapsed)) << c.edge << " collapsed: got x " << windowFrame().x << " y "
                                               << windowFrame().y << " w " << windowFrame().width;
        setExpanded(player(), true, false);
        ASSERT_TRUE(waitForFrame(c.expanded)) << c.edge << " expanded: got x " << windowFrame().x << " y "
                                              << windowFrame().y << " w " << windowFrame().width;
        // The controls follow the width: the play button at the right end.
        EXPECT_TRUE(pumpUntil([this] {
            // The children may be laid out in a later pass than the one that changed the frame, so
            // the position is polled instead of read once.
            GtkAllocation play;
            gtk_widget_get_allocation(player().buttons[1], &play);
            return play.x == 268;
        })) << c.edge;
    }
}

TEST_F(FloatingPlayerWindow, ChangingTheEdgeWhileExpandedCollapsesAndMovesAtOnce) {
    showSong("top");
    ASSERT_TRUE(waitForFrame({584, 10, 112, 60}));
    setExpanded(player(), true, false);
    ASSERT_TRUE(waitForFrame({460, 10, 360, 60}));
    showSong("left");
    ASSERT_TRUE(waitForFrame({10, 370, 112, 60}));
    // The flag has to agree with the frame, otherwise the next expansion would start from the
    // wrong state.
    EXPECT_FALSE(player().expanded);
}

TEST_F(FloatingPlayerWindow, TextsFollowTheSongAndThePlayState) {
    // The third argument is 0, so no song is selected. The title passed along must then give way
    // to the invitation texts.
    orvinaNotch(1, 0, 0, "top", "Orvina", "", "");
    ASSERT_TRUE(pumpUntil([] { return currentFloatingPlayer() && gtk_widget_get_visible(GTK_WIDGET(currentFloatingPlayer()->window)); }));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(player().titleView)), "Ready to listen");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(player().artistView)), "Choose a song in Orvina");
    EXPECT_EQ(tooltipOf(player().albumButton), "Open Orvina to choose a song");
    for (GtkWidget* button : player().buttons) EXPECT_FALSE(gtk_widget_get_sensitive(button));
    EXPECT_TRUE(gtk_widget_get_sensitive(player().menuItems[0]));
    // Items 2, 3 and 4 are previous, play and next, and need a song. Item 0 opens the main window
    // and works without one.
    for (int index : {2, 3, 4}) EXPECT_FALSE(gtk_widget_get_sensitive(player().menuItems[index])) << index;
    // Collapsed: only the cover and the play button show.
    EXPECT_FALSE(gtk_widget_get_visible(player().titleView));
    EXPECT_FALSE(gtk_widget_get_visible(player().buttons[0]));
    EXPECT_TRUE(gtk_widget_get_visible(player().buttons[1]));

    showSong("top", "", "Someone", true);
    // `selected` was false until now, so it turns true only once the new state has been applied.
    // The texts can be read after that.
    ASSERT_TRUE(pumpUntil([this] { return player().selected; }));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(player().titleView)), "Untitled song");
    // Only the label replaces an empty title. The tooltip keeps it empty, so it starts with the
    // separator.
    EXPECT_EQ(tooltipOf(player().albumButton), " \u00B7 Someone\nOpen Orvina");
    EXPECT_EQ(iconOf(player().buttonImages[1]), "media-playback-pause-symbolic");
    EXPECT_EQ(tooltipOf(player().buttons[1]), "Pause");
    EXPECT_EQ(accessibleName(player().buttons[1]), "Pause");
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(player().menuItems[3])), "Pause");
    for (GtkWidget* button : player().buttons) EXPECT_TRUE(gtk_widget_get_sensitive(button));

    showSong("top", "Title", "Someone", false);
    // Playing was true before, so this too waits for a value that only the new state brings.
    ASSERT_TRUE(pumpUntil([this] { return !player().playing; }));
    EXPECT_EQ(tooltipOf(player().albumButton), "Title \u00B7 Someone\nOpen Orvina");
    EXPECT_EQ(iconOf(player().buttonImages[1]), "media-playback-start-symbolic");
    EXPECT_EQ(iconOf(player().buttonImages[0]), "media-skip-backward-symbolic");
    EXPECT_EQ(iconOf(player().buttonImages[2]), "media-skip-forward-symbolic");
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(player().menuItems[3])), "Play");
}

TEST_F(FloatingPlayerWindow, ButtonsAndMenuItemsSendTheirActionCodes) {
    showSong("top");
    ASSERT_TRUE(pumpUntil([] { return currentFloatingPlayer() && currentFloatingPlayer()->selected; }));
    for (GtkWidget* button : player().buttons) gtk_button_clicked(GTK_BUTTON(button));
    gtk_button_clicked(GTK_BUTTON(player().albumButton));
    for (int index : {0, 2, 3, 4}) gtk_menu_item_activate(GTK_MENU_ITEM(player().menuItems[index]));
    // The three buttons give 0, 1, 2 and the cover 3; menu items 0, 2, 3 and 4 then give 3, 0, 1,
    // 2. There is no pumping in between, so each handler has to report its code during the click
    // itself.
    EXPECT_EQ(actionCodes, (std::vector<int>{0, 1, 2, 3, 3, 0, 1, 2}));
}

TEST_F(FloatingPlayerWindow, PointerOnTheCoverExpandsAndLeavingCollapsesLater) {
    showSong("top");
    ASSERT_TRUE(waitForFrame({584, 10, 112, 60}));

    // Over the compact play button the window stays collapsed.
    movePointer(584 + 80, 40);
    // Long enough for a wrong expansion to show. The pointer is 80 pixels into the 112 pixel wide
    // window, past the cover.
    pumpFor(std::chrono::milliseconds(400));
    EXPECT_EQ(windowFrame(), (Rect{584, 10, 112, 60}));

    // 30 pixels in is on the cover. The expanded window spans x 460 to 820, so the pointer at 614
    // stays inside while it grows.
    movePointer(584 + 30, 40);
    ASSERT_TRUE(waitForFrame({460, 10, 360, 60})) << "width " << windowFrame().width;
    EXPECT_TRUE(gtk_widget_get_visible(player().titleView));

    movePointer(640, 400);
    // The player learns of the leave only when the loop is pumped, which is after this moment. The
    // measured time therefore cannot come out shorter than the player's own delay.
    auto left = std::chrono::steady_clock::now();
    pumpFor(std::chrono::milliseconds(150));
    EXPECT_EQ(windowFrame().width, 360) << "collapsed before the delay";
    ASSERT_TRUE(waitForFrame({584, 10, 112, 60}));
    auto collapsedAfter = std::chrono::steady_clock::now() - left;
    EXPECT_GE(collapsedAfter, std::chrono::milliseconds(280));
    // The labels go when the animation has finished.
    EXPECT_TRUE(pumpUntil([this] { return !gtk_widget_get_visible(player().titleView); }));
}

TEST_F(FloatingPlayerWindow, PointerJustOutsideOrAnOpenMenuKeepsThePlayerOpen) {
    showSong("top");
    ASSERT_TRUE(waitForFrame({584, 10, 112, 60}));
    movePointer(584 + 30, 40);
    ASSERT_TRUE(waitForFrame({460, 10, 360, 60}));

    // Two pixels below the window: outside it, but within the slack.
    movePointer(600, 71);
    // Twice the time and more that the collapse is allowed to wait at the least (280 ms), so a
    // collapse that was going to happen would be visible.
    pumpFor(std::chrono::milliseconds(600));
    EXPECT_EQ(windowFrame().width, 360);

    // Sets the flag by hand without opening a menu. No menu will report its closing either, so the
    // test schedules the collapse itself after clearing the flag.
    player().menuOpen = true;
    scheduleCollapse(player());
    movePointer(640, 400);
    pumpFor(std::chrono::milliseconds(600));
    EXPECT_EQ(windowFrame().width, 360);
    player().menuOpen = false;
    scheduleCollapse(player());
    ASSERT_TRUE(waitForFrame({584, 10, 112, 60}));
}

// A crossing event of `window` as the display server would send it.
void sendCrossing(GdkWindow* window, GdkEventType type, GdkNotifyType detail,
                  GdkCrossingMode mode = GDK_CROSSING_NORMAL) {
    GdkEvent* event = gdk_event_new(type);
    // Freeing the event also drops a reference to its window, so the event needs one of its own.
    // Without it the player's window would lose a reference with every call.
    event->crossing.window = GDK_WINDOW(g_object_ref(window));
    event->crossing.send_event = TRUE;
    event->crossing.mode = mode;
    event->crossing.detail = detail;
    event->crossing.time = GDK_CURRENT_TIME;
    // Delivers the event at once, so `pointerInside` can be checked right after the call without
    // pumping.
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// Whether the pointer is over the player is told by the window's own enter
// and leave events alone, never by where the pointer was last seen: GDK on
// Wayland keeps that at the last place inside. Here the real pointer stays
// far away while the events say otherwise.
TEST_F(FloatingPlayerWindow, OnlyTheWindowsOwnLeaveCollapsesIt) {
    showSong("top");
    ASSERT_TRUE(waitForFrame({584, 10, 112, 60}));
    setExpanded(player(), true, false);
    ASSERT_TRUE(waitForFrame({460, 10, 360, 60}));
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(player().window));
    GList* children = gdk_window_get_children(surface);
    ASSERT_NE(children, nullptr) << "the buttons have input windows of their own";
    GdkWindow* child = GDK_WINDOW(children->data);
    // Frees only the list. The child window belongs to its parent and stays valid for the cases
    // below.
    g_list_free(children);

    // Marks the pointer as inside although the real one is at (640, 400). The cases below start
    // from this state.
    sendCrossing(surface, GDK_ENTER_NOTIFY, GDK_NOTIFY_NONLINEAR);
    EXPECT_TRUE(player().pointerInside);
    struct Case {
        const char* what;
        GdkWindow* window;
        GdkNotifyType detail;
        GdkCrossingMode mode;
    };
    // None of these means that the pointer left the player: it moved to a child window, the event
    // belongs to a child, or a grab in GTK caused it.
    const Case staysOpen[] = {
        {"onto a button", surface, GDK_NOTIFY_INFERIOR, GDK_CROSSING_NORMAL},
        {"a button's own leave", child, GDK_NOTIFY_NONLINEAR, GDK_CROSSING_NORMAL},
        {"GTK's own grab", surface, GDK_NOTIFY_NONLINEAR, GDK_CROSSING_GTK_GRAB},
    };
    for (const Case& crossing : staysOpen) {
        sendCrossing(crossing.window, GDK_LEAVE_NOTIFY, crossing.detail, crossing.mode);
        // Asks for the collapse explicitly, so the case also shows that a collapse falling due is
        // dropped while the pointer counts as inside.
        scheduleCollapse(player());
        pumpFor(std::chrono::milliseconds(500));
        EXPECT_EQ(windowFrame().width, 360) << crossing.what;
    }
    // Out of a button and the window at once: the window's virtual leave.
    sendCrossing(surface, GDK_LEAVE_NOTIFY, GDK_NOTIFY_VIRTUAL);
    EXPECT_FALSE(player().pointerInside);
    // Nothing schedules the collapse here, so the leave event has to start it by itself.
    EXPECT_TRUE(waitForFrame({584, 10, 112, 60}));
}

TEST_F(FloatingPlayerWindow, FocusRequestExpandsFocusesTheCoverAndEscapeCollapses) {
    GtkWidget* mainWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(mainWindow), 200, 200);
    gtk_widget_show(mainWindow);
    gtk_window_present(GTK_WINDOW(mainWindow));
    // The main window has to be active before the focus request, because the player remembers the
    // active window in order to give the focus back.
    ASSERT_TRUE(pumpUntil([&] { return gtk_window_is_active(GTK_WINDOW(mainWindow)); }));

    showSong("top");
    ASSERT_TRUE(waitForFrame({584, 10, 112, 60}));
    orvinaFocusNotch();
    ASSERT_TRUE(waitForFrame({460, 10, 360, 60}));
    ASSERT_TRUE(pumpUntil([this] { return gtk_window_is_active(player().window); }));
    EXPECT_EQ(gtk_window_get_focus(player().window), player().albumButton);
    EXPECT_EQ(player().returnWindow, GTK_WINDOW(mainWindow));

    // Tab order: cover, previous, play, next, and round.
    GtkWidget* expected[] = {player().buttons[0], player().buttons[1], player().buttons[2], player().albumButton};
    // Emits GTK's focus signal directly instead of pressing Tab. The focus starts on the cover, so
    // the fourth step closes the circle.
    for (GtkWidget* next : expected) {
        g_signal_emit_by_name(player().window, "move-focus", GTK_DIR_TAB_FORWARD);
        EXPECT_EQ(gtk_window_get_focus(player().window), next);
    }

    // While the window has the focus, leaving it with the pointer does not collapse it.
    scheduleCollapse(player());
    pumpFor(std::chrono::milliseconds(500));
    EXPECT_EQ(windowFrame().width, 360);

    runCommand("xdotool key space");
    ASSERT_TRUE(pumpUntil([] { return !actionCodes.empty(); }));
    // The focus is on the cover again, and a click there would send 3. Space has to send the play
    // code 1 all the same, and only once.
    EXPECT_EQ(actionCodes, (std::vector<int>{1}));

    runCommand("xdotool key Escape");
    ASSERT_TRUE(waitForFrame({584, 10, 112, 60}));
    ASSERT_TRUE(pumpUntil([&] { return gtk_window_is_active(GTK_WINDOW(mainWindow)); }));
    // Once the focus is back, the pointer is cleared, so it cannot dangle when the main window is
    // destroyed on the next line.
    EXPECT_EQ(player().returnWindow, nullptr);
    gtk_widget_destroy(mainWindow);
}

TEST_F(FloatingPlayerWindow, AccessibleNamesAndTheExpandAction) {
    showSong("top");
    ASSERT_TRUE(waitForFrame({584, 10, 112, 60}));
    EXPECT_EQ(accessibleName(player().content), "Orvina floating player");
    EXPECT_EQ(accessibleName(player().albumButton), "Open Orvina");
    EXPECT_EQ(accessibleName(player().buttons[0]), "Previous song");
    EXPECT_EQ(accessibleName(player().buttons[2]), "Next song");

    AtkObject* accessible = gtk_widget_get_accessible(player().content);
    // The cast to an action below is valid only if the accessible object implements that
    // interface, hence the assertion.
    ASSERT_TRUE(ATK_IS_ACTION(accessible));
    EXPECT_STREQ(atk_action_get_name(ATK_ACTION(accessible), 0), "Expand player controls");
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(accessible), 0));
    ASSERT_TRUE(waitForFrame({460, 10, 360, 60}));
    // The name says what the action would do next, so it changes with the state, and the same
    // action 0 works in both directions.
    EXPECT_STREQ(atk_action_get_name(ATK_ACTION(accessible), 0), "Collapse player controls");
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(accessible), 0));
    ASSERT_TRUE(waitForFrame({584, 10, 112, 60}));
}

TEST_F(FloatingPlayerWindow, CoverIsLoadedOncePerPathAndAMissingFileShowsTheSymbol) {
    gchar* folder = g_dir_make_tmp("orvina-player-XXXXXX", nullptr);
    ASSERT_NE(folder, nullptr);
    std::string path = std::string(folder) + "/cover.png";
    GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 40, 20);
    gdk_pixbuf_fill(picture, 0x3366ccff);
    ASSERT_TRUE(gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr));
    g_object_unref(picture);

    showSong("top", "Song", "Artist", false, path.c_str());
    ASSERT_TRUE(pumpUntil([this] { return currentFloatingPlayer() && player().album; }));
    GdkPixbuf* loaded = player().album;
    showSong("top", "Song", "Artist", true, path.c_str());
    ASSERT_TRUE(pumpUntil([this] { return player().playing; }));
    // The play state was changed so that there is something to wait for while the path stays the
    // same. The same pixbuf address then stands for a picture that was kept.
    EXPECT_EQ(player().album, loaded) << "the same path must not be read again";

    showSong("top", "Song", "Artist", true, (std::string(folder) + "/missing.png").c_str());
    // Waits for the new path to be taken over. The old picture must then be gone instead of
    // staying beside the new song.
    ASSERT_TRUE(pumpUntil([this] { return player().coverPath.find("missing") != std::string::npos; }));
    EXPECT_EQ(player().album, nullptr);

    // The file goes first, because g_rmdir removes only empty folders.
    g_remove(path.c_str());
    g_rmdir(folder);
    g_free(folder);
}

TEST_F(FloatingPlayerWindow, HidingCollapsesAndAFocusRequestWhileHiddenIsIgnored) {
    showSong("bottom");
    ASSERT_TRUE(waitForFrame({584, 730, 112, 60}));
    // Hidden without waiting for the expanded frame, so hiding has to collapse the window even
    // while the change is under way.
    setExpanded(player(), true, false);
    orvinaNotch(0, 0, 1, "bottom", "Song", "Artist", "");
    ASSERT_TRUE(pumpUntil([this] { return !gtk_widget_get_visible(GTK_WIDGET(player().window)); }));
    EXPECT_FALSE(player().expanded);

    orvinaFocusNotch();
    // There is no state to wait for when a request is ignored, so the loop runs for a fixed time
    // to give a wrong reaction the chance to appear.
    pumpFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(player().window)));
    EXPECT_FALSE(player().expanded);

    showSong("bottom");
    // Shown again, the window comes back collapsed at its edge, with nothing left over from the
    // ignored request.
    ASSERT_TRUE(waitForFrame({584, 730, 112, 60}));
}

}  // namespace
}  // namespace orvina::floating
