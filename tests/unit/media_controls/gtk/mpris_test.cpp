// The desktop's media controls on a private session bus: the MPRIS player
// shows the reported song and playback (position moving on while playing,
// length, seekability, rate, volume, shuffle, loop status), turns its
// methods and property writes into actions and commands for the page, sends
// PropertiesChanged and Seeked, and the song notification goes to a fake
// notification service, each one replacing the one before.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "floating/gtk/action_route.h"
#include "media_controls/entries.h"
#include "media_controls/gtk/command_route.h"

namespace {

// The fixture starts a private dbus-daemon and makes it the session bus, then plays the desktop's
// part over a client connection of its own. Tests feed the controls through orvinaMediaControls
// and orvinaMediaPlayback and look at the result from outside, with D-Bus calls and signals. What
// the controls ask of the page is collected in requests, and what they show in notifications.
// Replies, signals and the player's own handlers run from the default main context, so a wait has
// to pump that loop instead of blocking the thread.
constexpr auto kWaitLimit = std::chrono::seconds(5);
// Spent in full each time: to let a report settle, or to conclude that nothing more is coming.
// kWaitLimit, in contrast, is used up only when the awaited condition fails to come true.
constexpr auto kQuietPeriod = std::chrono::milliseconds(200);
// MPRIS counts time in microseconds while the page reports seconds, so a reported 30 is seen on
// the bus as 30000000.
constexpr gint64 kSecond = 1'000'000;
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";

// What the controls asked of the page, in order: "action 2" for an action
// code, "seek 15.0" for a media command.
std::vector<std::string> requests;

// Goes into the same list as the media commands, so one comparison checks the order across both
// routes.
void recordAction(std::int32_t code) { requests.push_back("action " + std::to_string(code)); }

// One decimal gives stable text to compare: 15 becomes "seek 15.0" and 0.3 becomes "volume 0.3".
void recordMediaCommand(const char* action, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %.1f", action, value);
    requests.push_back(text);
}

// Returns whether the condition came true. It is tested at least once, even with a limit of zero,
// and once more after the deadline, so a change in the last round still counts.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // Handles whatever is ready without blocking; the condition is looked at once the loop has
        // run dry, then a millisecond of sleep keeps the wait from spinning.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (done()) return true;
        g_usleep(1000);
    }
    return done();
}

// The condition is never true, so the loop keeps running for the whole duration.
void pumpFor(std::chrono::milliseconds duration) {
    pumpUntil([] { return false; }, duration);
}

// A fake org.freedesktop.Notifications: records each Notify and answers
// with ids counting up from 41.
struct Notification {
    // The id of an earlier notification to replace, or 0 for a new one.
    guint32 replaces;
    std::string summary, body, icon, imagePath;
};
// Its size also sets the ids handed out, so clearing it in SetUp starts them at 41 again.
std::vector<Notification> notifications;

void notifyCalled(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                  GDBusMethodInvocation* invocation, gpointer) {
    if (std::string(method) != "Notify") {
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    const char *application, *icon, *summary, *body;
    guint32 replaces;
    GVariant* hints = nullptr;
    gint32 timeout;
    // The strings are borrowed from parameters and the null skips the list of actions. The hints
    // come with a reference of their own, which has to be released below.
    g_variant_get(parameters, "(&su&s&s&s^a&s@a{sv}i)", &application, &replaces, &icon, &summary, &body, nullptr,
                  &hints, &timeout);
    Notification notification{replaces, summary, body, icon, ""};
    const char* image = nullptr;
    // The path points into hints, so it is copied into the notification before hints is released.
    if (g_variant_lookup(hints, "image-path", "&s", &image)) notification.imagePath = image;
    g_variant_unref(hints);
    // Recorded before answering, because the id is taken from the new size: the first gets 40 + 1
    // = 41, the second 42.
    notifications.push_back(notification);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 40 + static_cast<guint32>(notifications.size())));
}

// The argument types have to agree with the format string in notifyCalled and the "(u)" it answers
// with; GDBus checks incoming calls against this description before passing them on.
constexpr const char* kNotificationsXml = R"XML(
<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
    <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
    <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/><arg direction="out" type="u"/>
  </method>
</interface></node>)XML";

// The bus and the registered recorders are shared by the suite, while the client connection,
// subscriptions and recorded signals belong to one test. The player runs in this same process,
// which is why a test has to keep the main loop going while it waits for an answer.
class MediaControlsTest : public ::testing::Test {
protected:
    // One private bus per process; ctest runs each case in a process of its own.
    static void SetUpTestSuite() {
        // With --nofork the daemon stays the process that was spawned, so busPid is the one to
        // stop later. It prints its address on standard output, which is the pipe read below.
        char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                        const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
        gint output = -1;
        GError* error = nullptr;
        ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &busPid,
                                             nullptr, &output, nullptr, &error))
            << (error ? error->message : "");
        // Read byte by byte up to the newline. The read blocks until the daemon has printed its
        // address; if it exits first, the address stays empty and the assertion below fails.
        std::string address;
        char byte;
        while (read(output, &byte, 1) == 1 && byte != '\n') address += byte;
        close(output);
        ASSERT_FALSE(address.empty());
        // Kept for SetUp, which connects to the address directly.
        busAddress = address;
        // Before anything asks GIO for the session bus.
        g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
        // These stand in for the page's entry points, so a request ends up as text in requests
        // instead of reaching a page.
        orvina::floating::registerActionEntry(recordAction);
        orvina::media_controls::registerMediaCommandEntry(recordMediaCommand);
        orvina::media_controls::registerOpenUriEntry([](const char* uri) { requests.push_back(std::string("open ") + uri); });
    }

    static void TearDownTestSuite() {
        // busPid is still 0 when the daemon did not start, and kill with 0 would signal this
        // process's whole group.
        if (busPid > 0) kill(busPid, SIGTERM);
    }

    void SetUp() override {
        // Opens a connection of its own rather than the shared one g_bus_get_sync would return.
        // The message bus flag makes GIO send the Hello that the bus requires before it accepts
        // other messages.
        client = g_dbus_connection_new_for_address_sync(
            busAddress.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        ASSERT_NE(client, nullptr);
        // The name ends in this process's id because the player under test lives here too.
        playerName = "org.mpris.MediaPlayer2.orvina.instance" + std::to_string(getpid());
        // Both lists are globals and outlive the fixture object, so they are emptied for each
        // test.
        requests.clear();
        notifications.clear();
    }

    void TearDown() override {
        // The callbacks write into signals, a member of this fixture, so they are taken off before
        // it goes away.
        for (guint id : subscriptions) g_dbus_connection_signal_unsubscribe(client, id);
        g_object_unref(client);
    }

    // Calls a method on the player and waits for the answer while the main
    // loop runs, since the player answers from the same loop.
    GVariant* call(const char* interface, const char* method, GVariant* parameters) {
        GVariant* reply = nullptr;
        bool done = false;
        // The callback is a plain C function pointer and cannot capture, so the two places to
        // write to travel through its single data pointer.
        struct Outcome {
            GVariant** reply;
            bool* done;
        } outcome{&reply, &done};
        // A synchronous call would block this thread, and the player could not run its handler to
        // answer. The error is dropped: a refused call shows up as a null reply.
        g_dbus_connection_call(
            client, playerName.c_str(), kPath, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* outcome = static_cast<Outcome*>(data);
                *outcome->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                *outcome->done = true;
            },
            &outcome);
        pumpUntil([&] { return done; });
        // The caller owns the reply. Even a method without results answers with an empty tuple, so
        // null means an error or no answer, never just "nothing to return".
        return reply;
    }

    // The value of a player property, or null.
    GVariant* property(const char* name) {
        GVariant* reply = call("org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kPlayer, name));
        if (!reply) return nullptr;
        GVariant* value = nullptr;
        // The unpacked value holds its own reference, so the reply can be released first; the
        // caller releases the value.
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    }

    // True means that the write was accepted, not that it led to a request: a Rate of 8 returns
    // true and sends the page nothing.
    bool setProperty(const char* name, GVariant* value) {
        GVariant* reply = call("org.freedesktop.DBus.Properties", "Set", g_variant_new("(ssv)", kPlayer, name, value));
        if (reply) g_variant_unref(reply);
        return reply != nullptr;
    }

    // Gives -1 when there is no answer, which none of the expected positions can match.
    gint64 position() {
        GVariant* value = property("Position");
        gint64 microseconds = value ? g_variant_get_int64(value) : -1;
        if (value) g_variant_unref(value);
        return microseconds;
    }

    std::string metadataText() {
        GVariant* value = property("Metadata");
        if (!value) return "";
        // Values inside the dictionary still carry the type names they need, so a length of 100 s
        // reads <int64 100000000> while a title is just quoted text.
        char* text = g_variant_print(value, FALSE);
        std::string printed = text;
        g_free(text);
        g_variant_unref(value);
        return printed;
    }

    std::string trackId() {
        GVariant* value = property("Metadata");
        const char* track = nullptr;
        std::string id;
        // The id is borrowed from value and copied before the release. It stays empty if the entry
        // is missing or is not an object path.
        if (value && g_variant_lookup(value, "mpris:trackid", "&o", &track)) id = track;
        if (value) g_variant_unref(value);
        return id;
    }

    // Asks the bus itself whether the player's name is taken, again and again until it is. call()
    // would not do here, since it addresses the very name that may not exist yet.
    bool waitForPlayer() {
        return pumpUntil([&] {
            GVariant* reply = nullptr;
            bool done = false;
            std::pair<GVariant**, bool*> outcome{&reply, &done};
            // The callback writes to variables of this stack frame, so the loop below must not be
            // left before it has run.
            g_dbus_connection_call(
                client, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                g_variant_new("(s)", playerName.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    auto* outcome = static_cast<std::pair<GVariant**, bool*>*>(data);
                    *outcome->first = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                    *outcome->second = true;
                },
                &outcome);
            while (!done) g_main_context_iteration(nullptr, TRUE);
            gboolean owned = FALSE;
            if (reply) {
                g_variant_get(reply, "(b)", &owned);
                g_variant_unref(reply);
            }
            return owned == TRUE;
        });
    }

    // Records every signal of the player as "Seeked 30000000" or "PropertiesChanged {…}".
    void watchSignals() {
        // Filters by object path alone, so Seeked from the player interface and PropertiesChanged
        // from the properties interface land in one list, in order of arrival.
        subscriptions.push_back(g_dbus_connection_signal_subscribe(
            client, nullptr, nullptr, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const char*, const char*, const char*, const char* name, GVariant* parameters,
               gpointer data) {
                // The arguments are printed as a tuple, and a tuple of one has a trailing comma:
                // "(30000000,)".
                char* text = g_variant_print(parameters, FALSE);
                static_cast<std::vector<std::string>*>(data)->push_back(std::string(name) + " " + text);
                g_free(text);
            },
            &signals, nullptr));
    }

    // The second argument says that there is a song; the command test passes 0 there to take it
    // away.
    void showSong(const char* title, bool playing, const char* cover = "") {
        orvinaMediaControls(playing ? 1 : 0, 1, title, "Artist", cover);
    }

    // Position and duration are in seconds, and a duration of 0 means the length is unknown. The
    // entry takes rate and volume in a different order from this helper, and the flags as 0 or 1.
    static void report(double position, double duration, bool playing, double volume = 1, bool shuffle = false,
                       bool repeat = false, bool seeked = false, double rate = 1) {
        orvinaMediaPlayback(position, duration, rate, volume, playing ? 1 : 0, shuffle ? 1 : 0, repeat ? 1 : 0,
                            seeked ? 1 : 0);
    }

    // Static because SetUpTestSuite runs before any fixture object exists.
    static inline GPid busPid = 0;
    static inline std::string busAddress;
    GDBusConnection* client = nullptr;
    std::string playerName;
    std::vector<guint> subscriptions;
    std::vector<std::string> signals;
};

TEST_F(MediaControlsTest, ShowsThePlayheadLengthAndModesOfTheReports) {
    showSong("Playhead song", true);
    report(10, 0, true);
    ASSERT_TRUE(waitForPlayer());
    // The length is not known yet: no seeking, no mpris:length.
    GVariant* canSeek = property("CanSeek");
    ASSERT_NE(canSeek, nullptr);
    EXPECT_FALSE(g_variant_get_boolean(canSeek));
    g_variant_unref(canSeek);
    EXPECT_EQ(metadataText().find("mpris:length"), std::string::npos);

    report(10, 100, true, 0.5, true, true);
    // The player exists already and no signal is being watched, so there is no event to wait for;
    // the new report just gets time to be taken in.
    pumpFor(kQuietPeriod);
    canSeek = property("CanSeek");
    EXPECT_TRUE(g_variant_get_boolean(canSeek));
    g_variant_unref(canSeek);
    EXPECT_NE(metadataText().find("'mpris:length': <int64 100000000>"), std::string::npos) << metadataText();
    EXPECT_NE(metadataText().find("'xesam:title': <'Playhead song'>"), std::string::npos);
    // Expected values are in GVariant's text form: strings keep their inner quotes and a whole
    // double is written 1.0. Repeat without repeating one song reads as 'Playlist'.
    const std::vector<std::pair<const char*, std::string>> expected = {
        {"Volume", "0.5"}, {"Shuffle", "true"}, {"LoopStatus", "'Playlist'"}, {"Rate", "1.0"},
        {"MinimumRate", "0.5"}, {"MaximumRate", "2.0"}, {"PlaybackStatus", "'Playing'"}, {"CanControl", "true"},
    };
    for (const auto& [name, text] : expected) {
        GVariant* value = property(name);
        ASSERT_NE(value, nullptr) << name;
        char* printed = g_variant_print(value, FALSE);
        EXPECT_EQ(printed, text) << name;
        g_free(printed);
        g_variant_unref(value);
    }

    // Playing, the position moves on between reports; paused, it stays.
    gint64 first = position();
    // A lower bound, because the song has been playing on since the report of 10 s.
    EXPECT_GE(first, 10 * kSecond);
    pumpFor(std::chrono::milliseconds(300));
    // At normal rate 300 ms of pumping should add about 300000 µs; the bound leaves 50 ms of
    // slack. There is no upper bound, as a slow machine only makes the step larger.
    EXPECT_GE(position() - first, 250'000);
    report(20, 100, false);
    pumpFor(kQuietPeriod);
    // Exact this time: a paused playhead has to stay where it was reported, however late it is
    // read.
    EXPECT_EQ(position(), 20 * kSecond);
    pumpFor(kQuietPeriod);
    EXPECT_EQ(position(), 20 * kSecond);
}

TEST_F(MediaControlsTest, SeekAndSetPositionBecomeSeeksOfThePage) {
    showSong("Seek song", false);
    report(10, 100, false);
    ASSERT_TRUE(waitForPlayer());
    // Taken from the live metadata, because SetPosition counts only when it names the current
    // track.
    std::string track = trackId();
    ASSERT_NE(track.find("/app/orvina/track/"), std::string::npos);

    // The song is paused and the recorder moves nothing, so each Seek starts from 10 s again: +5
    // gives 15, -60 stops at 0, and +200 passes the end at 100 and becomes action 2, the next
    // song. SetPosition to 42 goes through, but the foreign track id and the 101 s past the end
    // are ignored. Ignored requests are still answered without an error.
    g_variant_unref(call(kPlayer, "Seek", g_variant_new("(x)", 5 * kSecond)));
    g_variant_unref(call(kPlayer, "Seek", g_variant_new("(x)", -60 * kSecond)));
    g_variant_unref(call(kPlayer, "Seek", g_variant_new("(x)", 200 * kSecond)));
    g_variant_unref(call(kPlayer, "SetPosition", g_variant_new("(ox)", track.c_str(), 42 * kSecond)));
    g_variant_unref(call(kPlayer, "SetPosition", g_variant_new("(ox)", "/app/orvina/track/999", 42 * kSecond)));
    g_variant_unref(call(kPlayer, "SetPosition", g_variant_new("(ox)", track.c_str(), 101 * kSecond)));
    EXPECT_EQ(requests, (std::vector<std::string>{"seek 15.0", "seek 0.0", "action 2", "seek 42.0"}));

    // Without a known length nothing seeks.
    requests.clear();
    report(10, 0, false);
    pumpFor(kQuietPeriod);
    g_variant_unref(call(kPlayer, "Seek", g_variant_new("(x)", 5 * kSecond)));
    // The track id is still the current one, since only the length changed; it is the missing
    // length that stops the request.
    g_variant_unref(call(kPlayer, "SetPosition", g_variant_new("(ox)", track.c_str(), kSecond)));
    EXPECT_TRUE(requests.empty());
}

TEST_F(MediaControlsTest, MethodsAndPropertyWritesReachThePage) {
    showSong("Command song", false);
    report(0, 100, false);
    ASSERT_TRUE(waitForPlayer());
    // Stop reaches the page as a pause. PlayPause, Next and Previous go out as action codes 1, 2
    // and 0, while Play and Pause are media commands.
    for (const char* method : {"Play", "Pause", "Stop", "PlayPause", "Next", "Previous"})
        g_variant_unref(call(kPlayer, method, nullptr));
    g_variant_unref(call("org.mpris.MediaPlayer2", "Raise", nullptr));
    EXPECT_TRUE(setProperty("Volume", g_variant_new_double(0.3)));
    // Above the range, so it is limited to 1.0 rather than refused.
    EXPECT_TRUE(setProperty("Volume", g_variant_new_double(1.5)));
    EXPECT_TRUE(setProperty("Shuffle", g_variant_new_boolean(TRUE)));
    EXPECT_TRUE(setProperty("LoopStatus", g_variant_new_string("None")));
    EXPECT_TRUE(setProperty("LoopStatus", g_variant_new_string("Track")));
    EXPECT_TRUE(setProperty("Rate", g_variant_new_double(1.5)));
    // A rate of 0 becomes a pause. The 8 below lies outside the offered 0.5 to 2.0 and leaves no
    // request, although the write itself succeeds.
    EXPECT_TRUE(setProperty("Rate", g_variant_new_double(0)));
    EXPECT_TRUE(setProperty("Rate", g_variant_new_double(8)));
    // A read-only property: the write is answered with an error, so the helper returns false.
    EXPECT_FALSE(setProperty("CanSeek", g_variant_new_boolean(TRUE)));
    EXPECT_EQ(requests, (std::vector<std::string>{
                            "play 0.0", "pause 0.0", "pause 0.0", "action 1", "action 2", "action 0", "action 3",
                            "volume 0.3", "volume 1.0", "shuffle 1.0", "repeat 0.0", "repeat 1.0", "rate 1.5",
                            "pause 0.0"}));

    // With no song, Play has nothing to play.
    requests.clear();
    // The 0 in second place takes the song away.
    orvinaMediaControls(0, 0, "", "", "");
    pumpFor(kQuietPeriod);
    g_variant_unref(call(kPlayer, "Play", nullptr));
    EXPECT_TRUE(requests.empty());
}

// OpenUri hands file addresses on, refuses others, and the root interface
// says which it takes.
TEST_F(MediaControlsTest, OpenUriTakesFilesAndSaysWhichTypes) {
    orvina::media_controls::setOpenableMediaTypes({"audio/mpeg", "application/xspf+xml"});
    showSong("Open song", false);
    ASSERT_TRUE(waitForPlayer());
    // The address must arrive exactly as sent, with %20 still encoded.
    g_variant_unref(call(kPlayer, "OpenUri", g_variant_new("(s)", "file:///music/a%20b.mp3")));
    // Unlike an ignored seek, a refused address is an error reply, which call() turns into null.
    GVariant* refused = call(kPlayer, "OpenUri", g_variant_new("(s)", "https://example.org/x.mp3"));
    EXPECT_EQ(refused, nullptr);
    if (refused) g_variant_unref(refused);
    EXPECT_EQ(requests, (std::vector<std::string>{"open file:///music/a%20b.mp3"}));
    // Does its own Get because property() asks the player interface, and these two lists belong to
    // the root interface.
    auto strings = [&](const char* name) {
        std::vector<std::string> values;
        GVariant* reply = call("org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", "org.mpris.MediaPlayer2", name));
        if (!reply) return values;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        gsize count = 0;
        // Only the array is newly allocated; the strings still belong to value. They are copied
        // into values first, then the array is freed and value released.
        const gchar** list = g_variant_get_strv(value, &count);
        for (gsize i = 0; i < count; ++i) values.emplace_back(list[i]);
        g_free(list);
        g_variant_unref(value);
        g_variant_unref(reply);
        return values;
    };
    EXPECT_EQ(strings("SupportedUriSchemes"), (std::vector<std::string>{"file"}));
    EXPECT_EQ(strings("SupportedMimeTypes"), (std::vector<std::string>{"audio/mpeg", "application/xspf+xml"}));
}

TEST_F(MediaControlsTest, ChangesAreAnnouncedAndSeeksSignalled) {
    showSong("Signal song", true);
    report(0, 100, true);
    ASSERT_TRUE(waitForPlayer());
    watchSignals();
    // Gives the subscription time to reach the bus before the report that is to be observed.
    pumpFor(kQuietPeriod);

    // The last flag marks the jump to 30 s as a seek. Without it a new position is just another
    // report.
    report(30, 100, true, 1, false, false, true);
    ASSERT_TRUE(pumpUntil([&] { return !signals.empty(); }));
    EXPECT_EQ(signals[0], "Seeked (30000000,)");

    signals.clear();
    report(31, 100, true, 0.25, true, true);
    ASSERT_TRUE(pumpUntil([&] { return !signals.empty(); }));
    // Volume, shuffle and loop status changed in one report and have to arrive together in a
    // single signal.
    EXPECT_EQ(signals.size(), 1u);
    for (const char* part : {"'Volume': <0.25>", "'Shuffle': <true>", "'LoopStatus': <'Playlist'>"})
        EXPECT_NE(signals[0].find(part), std::string::npos) << part << " in " << signals[0];
    EXPECT_EQ(signals[0].find("Metadata"), std::string::npos) << "the song did not change";

    signals.clear();
    // Read before the next song is shown: a new song must get a new id, so that a late SetPosition
    // for the old one can be told apart.
    std::string before = trackId();
    showSong("Next signal song", false);
    ASSERT_TRUE(pumpUntil([&] { return !signals.empty(); }));
    // The new status and the new song are both looked for in the first signal, so they may not be
    // split over two.
    EXPECT_NE(signals[0].find("'PlaybackStatus': <'Paused'>"), std::string::npos) << signals[0];
    EXPECT_NE(signals[0].find("'xesam:title': <'Next signal song'>"), std::string::npos) << signals[0];
    EXPECT_NE(trackId(), before);

    // A report that changes nothing announces nothing.
    signals.clear();
    report(31, 100, false, 0.25, true, true);
    pumpFor(kQuietPeriod);
    report(31, 100, false, 0.25, true, true);
    pumpFor(kQuietPeriod);
    // The message is evaluated only when the check fails, and then the list is not empty, so
    // front() is valid.
    EXPECT_TRUE(signals.empty()) << signals.front();
}

TEST_F(MediaControlsTest, ANewSongThatPlaysNotifiesReplacingTheLastNotification) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kNotificationsXml, nullptr);
    static const GDBusInterfaceVTable vtable = {notifyCalled, nullptr, nullptr, {}};
    ASSERT_GT(g_dbus_connection_register_object(client, "/org/freedesktop/Notifications", node->interfaces[0],
                                                &vtable, nullptr, nullptr, nullptr),
              0u);
    bool owned = false;
    // The fake has to own the service name before a song can notify, or the player's call would
    // not reach it.
    g_bus_own_name_on_connection(client, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                                 [](GDBusConnection*, const char*, gpointer data) { *static_cast<bool*>(data) = true; },
                                 nullptr, &owned, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return owned; }));

    // Off (the default): a playing song shows nothing.
    showSong("Quiet song", true);
    pumpFor(kQuietPeriod);
    EXPECT_TRUE(notifications.empty());

    orvinaSongNotifications(1);
    // Lets the switch take effect while the song is playing, so that this song counts as already
    // known when it is paused and resumed below.
    pumpFor(kQuietPeriod);
    showSong("Quiet song", false);
    showSong("Quiet song", true);
    pumpFor(kQuietPeriod);
    EXPECT_TRUE(notifications.empty()) << "the song playing when they were turned on is not announced";

    showSong("First & best", false);
    pumpFor(kQuietPeriod);
    EXPECT_TRUE(notifications.empty()) << "chosen but not playing";
    // Starting to play is what triggers the notification, not being chosen, and the cover given at
    // that moment is the one shown.
    showSong("First & best", true, "/covers/first.cover");
    ASSERT_TRUE(pumpUntil([&] { return notifications.size() == 1; }));
    showSong("First & best", false, "/covers/first.cover");
    showSong("First & best", true, "/covers/first.cover");
    // Had resuming the first song notified again, the count would be three after the quiet period
    // below.
    showSong("Second", true);
    ASSERT_TRUE(pumpUntil([&] { return notifications.size() == 2; }));
    pumpFor(kQuietPeriod);
    // An assertion rather than an expectation, since the checks below index the second entry.
    ASSERT_EQ(notifications.size(), 2u) << "pausing and playing the same song notifies once";

    EXPECT_EQ(notifications[0].replaces, 0u);
    EXPECT_EQ(notifications[0].summary, "First & best");
    EXPECT_EQ(notifications[0].body, "Artist");
    EXPECT_EQ(notifications[0].imagePath, "/covers/first.cover");
    // 41 is the id the fake returned for the first notification, so the controls must have kept
    // that answer for the next one.
    EXPECT_EQ(notifications[1].replaces, 41u) << "the second replaces the first";
    EXPECT_EQ(notifications[1].summary, "Second");

    orvinaSongNotifications(0);
    pumpFor(kQuietPeriod);
    showSong("Third", true);
    pumpFor(kQuietPeriod);
    EXPECT_EQ(notifications.size(), 2u);
    g_dbus_node_info_unref(node);
}

}  // namespace
