// MPRIS on the session bus: org.mpris.MediaPlayer2.orvina.instance<pid>.
// Without a session bus there are simply no media controls.
#include <string>
#include <unistd.h>

#include <gio/gio.h>

#include "floating/gtk/player_actions.h"
#include "floating/player_entries.h"

namespace {

using orvina::player::sendAction;

constexpr const char* objectPath = "/org/mpris/MediaPlayer2";

// start() parses this and registers both interfaces. GDBus passes on only the calls and reads
// declared here, so a new property also needs a branch in getProperty, and a new method one in
// callMethod.
constexpr const char* introspection = R"XML(
<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition"><arg direction="in" name="TrackId" type="o"/><arg direction="in" name="Position" type="x"/></method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>
)XML";

struct PlayerState {
    bool playing = false;
    bool selected = false;
    std::string title;
    std::string artist;
    std::string coverPath;
    unsigned trackNumber = 0;  // changes with the song, for mpris:trackid

    // Leaves out playing and coverPath, so pausing a song or receiving its cover later keeps the
    // same track id.
    bool sameSong(const PlayerState& other) const {
        return selected == other.selected && title == other.title && artist == other.artist;
    }
};

// Main thread only.
struct MediaControls {
    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* node = nullptr;
    PlayerState state;
    // Set by the first attempt whether or not it succeeds; connection stays null when there is no
    // bus.
    bool started = false;
};

MediaControls& controls() {
    static MediaControls instance;
    return instance;
}

// Selection wins over playing: without a selected song the answer is Stopped even if playing is
// true.
const char* playbackStatus(const PlayerState& state) {
    if (!state.selected) return "Stopped";
    return state.playing ? "Playing" : "Paused";
}

// Builds a fresh dictionary for both property reads and change signals. Without a selected song it
// holds only the track id.
GVariant* metadata(const PlayerState& state) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    std::string track = "/app/orvina/track/" + std::to_string(state.trackNumber);
    // MPRIS reserves this path for "no track"; otherwise the number makes the path, such as
    // /app/orvina/track/3.
    if (!state.selected) track = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
    g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(track.c_str()));
    if (state.selected) {
        g_variant_builder_add(&builder, "{sv}", "xesam:title", g_variant_new_string(state.title.c_str()));
        // xesam:artist is a list of strings. An empty artist is passed with length 0, giving an
        // empty list instead of one holding an empty name.
        const char* artists[] = {state.artist.c_str(), nullptr};
        g_variant_builder_add(&builder, "{sv}", "xesam:artist",
                              g_variant_new_strv(artists, state.artist.empty() ? 0 : 1));
        if (!state.coverPath.empty()) {
            // The conversion gives null for a path that is not absolute; the art entry is then
            // left out and the rest of the metadata still goes out.
            if (char* uri = g_filename_to_uri(state.coverPath.c_str(), nullptr, nullptr)) {
                g_variant_builder_add(&builder, "{sv}", "mpris:artUrl", g_variant_new_string(uri));
                g_free(uri);
            }
        }
    }
    return g_variant_builder_end(&builder);
}

// Answers from the last stored state. Reads arrive through the main loop, where that state is also
// replaced, so no lock is needed.
GVariant* getProperty(GDBusConnection*, const char*, const char*, const char* interface, const char* name, GError**,
                      gpointer) {
    const PlayerState& state = controls().state;
    std::string property = name;
    if (std::string(interface) == "org.mpris.MediaPlayer2") {
        if (property == "CanQuit" || property == "HasTrackList") return g_variant_new_boolean(FALSE);
        if (property == "CanRaise") return g_variant_new_boolean(TRUE);
        if (property == "Identity") return g_variant_new_string("Orvina");
        if (property == "DesktopEntry") return g_variant_new_string(ORVINA_APPLICATION_ID);
        if (property == "SupportedUriSchemes" || property == "SupportedMimeTypes")
            return g_variant_new_strv(nullptr, 0);
        return nullptr;
    }
    if (property == "PlaybackStatus") return g_variant_new_string(playbackStatus(state));
    if (property == "Rate" || property == "MinimumRate" || property == "MaximumRate" || property == "Volume")
        return g_variant_new_double(1.0);
    if (property == "Metadata") return metadata(state);
    // No playback position is kept here, so it reads as 0, in line with CanSeek being false.
    if (property == "Position") return g_variant_new_int64(0);
    // These four follow the selection alone, so announce() must send the same four whenever the
    // selection changes.
    if (property == "CanGoNext" || property == "CanGoPrevious" || property == "CanPlay" || property == "CanPause")
        return g_variant_new_boolean(state.selected);
    if (property == "CanSeek") return g_variant_new_boolean(FALSE);
    if (property == "CanControl") return g_variant_new_boolean(TRUE);
    return nullptr;
}

// Every command travels the floating player's action path, so the page
// treats it exactly like a press on the player's buttons.
void callMethod(GDBusConnection*, const char*, const char*, const char*, const char* name, GVariant*,
                GDBusMethodInvocation* invocation, gpointer) {
    const PlayerState& state = controls().state;
    std::string method = name;
    // Code 1 is a toggle, so Play passes only while not playing, and Pause and Stop only while
    // playing: a Pause sent to a paused player would otherwise start it. Stop therefore acts as a
    // pause. Quit, Seek, SetPosition and OpenUri match no branch and send nothing.
    if (method == "Raise") sendAction(3);
    else if (method == "Next") sendAction(2);
    else if (method == "Previous") sendAction(0);
    else if (method == "PlayPause") sendAction(1);
    else if (method == "Play" && !state.playing) sendAction(1);
    else if ((method == "Pause" || method == "Stop") && state.playing) sendAction(1);
    // Reached for every method, including those that sent nothing, so the caller isn't left
    // waiting. Null stands for an empty reply, as no declared method returns a value.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

void start() {
    MediaControls& mc = controls();
    // Set before connecting, so a failed connection isn't tried again on each later update.
    mc.started = true;
    mc.connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!mc.connection) return;
    mc.node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    static const GDBusInterfaceVTable vtable = {callMethod, getProperty, nullptr, {}};
    // The interface array ends with null, and a null node skips the loop. Objects are registered
    // before the name is requested, so a client that sees the name finds them in place.
    for (int i = 0; mc.node && mc.node->interfaces[i]; ++i)
        g_dbus_connection_register_object(mc.connection, objectPath, mc.node->interfaces[i], &vtable, nullptr,
                                          nullptr, nullptr);
    // The process id keeps two running instances apart: process 4321 asks for the name ending in
    // instance4321.
    std::string name = "org.mpris.MediaPlayer2.orvina.instance" + std::to_string(::getpid());
    g_bus_own_name_on_connection(mc.connection, name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr, nullptr,
                                 nullptr, nullptr);
}

// Sends one signal holding just the properties that differ. Going from playing to paused sends
// PlaybackStatus alone; going from a playing song to no selection sends Stopped, the four false
// flags and the Metadata without a song.
void announce(const PlayerState& before, const PlayerState& after) {
    MediaControls& mc = controls();
    if (!mc.connection) return;
    bool statusChanged = before.playing != after.playing || before.selected != after.selected;
    // The cover is compared separately because sameSong ignores it, yet it changes mpris:artUrl.
    bool songChanged = !before.sameSong(after) || before.coverPath != after.coverPath;
    if (!statusChanged && !songChanged) return;
    // Set up only after the early returns, since the builder's contents are released when
    // g_variant_new consumes it below.
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    if (statusChanged)
        g_variant_builder_add(&changed, "{sv}", "PlaybackStatus", g_variant_new_string(playbackStatus(after)));
    if (before.selected != after.selected) {
        for (const char* name : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause"})
            g_variant_builder_add(&changed, "{sv}", name, g_variant_new_boolean(after.selected));
    }
    if (songChanged) g_variant_builder_add(&changed, "{sv}", "Metadata", metadata(after));
    // The null destination broadcasts to every listener. The null in the last array slot makes an
    // empty list of invalidated names, as each changed value travels in the signal itself.
    g_dbus_connection_emit_signal(mc.connection, nullptr, objectPath, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", "org.mpris.MediaPlayer2.Player", &changed, nullptr),
                                  nullptr);
}

}  // namespace

extern "C" void orvinaMediaControls(std::int32_t playing, std::int32_t selected, const char* title,
                                    const char* artist, const char* coverPath) {
    // Copies the strings, with null read as empty, so the caller's pointers need not outlive this
    // call. The track number starts at 0 and is set in the callback, where the previous state is
    // known.
    auto* next = new PlayerState{playing != 0, selected != 0, title ? title : "", artist ? artist : "",
                                 coverPath ? coverPath : "", 0};
    // The null context means the default main context: the callback runs at once if the caller
    // already owns it, and is queued otherwise. The last argument frees the copy after the
    // callback.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            MediaControls& mc = controls();
            if (!mc.started) start();
            PlayerState next = *static_cast<PlayerState*>(data);
            PlayerState before = mc.state;
            // Counts changes, not distinct songs: song A gets 1, pausing it keeps 1, song B gets
            // 2, and A again gets 3.
            next.trackNumber = before.sameSong(next) ? before.trackNumber : before.trackNumber + 1;
            // Stored before the announcement, so a client that reads a property in answer to the
            // signal gets the new value.
            mc.state = next;
            announce(before, next);
            return G_SOURCE_REMOVE;
        },
        next, [](gpointer data) { delete static_cast<PlayerState*>(data); });
}
