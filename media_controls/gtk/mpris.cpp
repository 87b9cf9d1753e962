// MPRIS on the session bus: org.mpris.MediaPlayer2.orvina.instance<pid>,
// fed by two reports of the page: the song and its play state (through the
// floating player's presentation) and the playback report (position, length,
// rate, volume, shuffle and repeat). Requests come back to the page through
// the floating player's actions (next, previous, play or pause, open) and
// the media commands (play, pause, seek, volume, rate, shuffle, repeat).
// Without a session bus there are simply no media controls.
//
// The web view would publish a player of its own for the page's audio
// element; web_process_extension.cpp keeps it from doing so, so that desktop
// widgets show one Orvina.
#include <string>
#include <unistd.h>
#include <vector>

#include <gio/gio.h>

#include "floating/gtk/action_route.h"
#include "media_controls/entries.h"
#include "media_controls/gtk/command_route.h"
#include "media_controls/gtk/song_notifications.h"
#include "media_controls/media_controls.h"

namespace {

using orvina::media_controls::Command;
using orvina::media_controls::Playhead;
using orvina::media_controls::PlaybackReport;
using orvina::floating::sendAction;
using orvina::media_controls::sendMediaCommand;

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// The object path MPRIS reserves for "no current track".
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// Action codes of the floating player (floating/player_entries.h).
constexpr int kPrevious = 0, kPlayPause = 1, kNext = 2, kOpen = 3;

// GDBus checks calls and property accesses against this text before it calls the handlers below. A
// member added here also needs its branch in callMethod, getProperty or setProperty, under exactly
// the same name.
constexpr const char* kIntrospection = R"XML(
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
    <property name="LoopStatus" type="s" access="readwrite"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Shuffle" type="b" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read">
      <annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="false"/>
    </property>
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

// One report of the page about its song. applySong compares it with the one before to find out
// what changed.
struct SongState {
    bool playing = false;
    bool selected = false;
    std::string title;
    std::string artist;
    std::string coverPath;
    unsigned trackNumber = 0;  // changes with the song, for mpris:trackid

    // Play state and cover are left out on purpose: pausing, or a cover that arrives later, must
    // not look like a new song. Two songs with equal title and artist count as the same one.
    bool sameSong(const SongState& other) const {
        return selected == other.selected && title == other.title && artist == other.artist;
    }
};

// Main thread only.
struct MediaControls {
    // Stays null without a session bus. The states below are still kept then, so code that emits
    // signals tests this pointer first.
    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* node = nullptr;
    SongState song;
    Playhead playhead;
    // Set at the first attempt whether or not it succeeds, so a missing bus is not asked for again
    // at each report.
    bool started = false;
};

// Built at first use and shared by the D-Bus handlers and the page's reports. No lock guards it;
// both run on the main loop.
MediaControls& controls() {
    static MediaControls instance;
    return instance;
}

// Gives each song its own path, such as /app/orvina/track/3. SetPosition compares against it to
// recognise a request meant for an earlier song.
std::string trackPath(const SongState& song) {
    if (!song.selected) return kNoTrack;
    return "/app/orvina/track/" + std::to_string(song.trackNumber);
}

const char* playbackStatus(const SongState& song) {
    // Selection is tested first, so a report without a song reads "Stopped" whatever its play flag
    // says.
    if (!song.selected) return "Stopped";
    return song.playing ? "Playing" : "Paused";
}

// Builds the dictionary for both getProperty and announce, so a client that asks and one that
// listens get the same content. The track id is there even without a song; the other entries need
// one.
GVariant* metadata(const SongState& song, const Playhead& playhead) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(trackPath(song).c_str()));
    if (song.selected) {
        g_variant_builder_add(&builder, "{sv}", "xesam:title", g_variant_new_string(song.title.c_str()));
        // MPRIS wants a list of artists. The length passed below is 0 for an empty artist, which
        // gives an empty list rather than a list with one empty name.
        const char* artists[] = {song.artist.c_str(), nullptr};
        g_variant_builder_add(&builder, "{sv}", "xesam:artist",
                              g_variant_new_strv(artists, song.artist.empty() ? 0 : 1));
        // An unknown length is left out instead of being shown as a song of no duration.
        if (playhead.length() > 0)
            g_variant_builder_add(&builder, "{sv}", "mpris:length", g_variant_new_int64(playhead.length()));
        if (!song.coverPath.empty()) {
            // The result is null when the path cannot become an address, for instance when it is
            // not absolute; the cover is then left out. GLib allocates the text, and the variant
            // takes its own copy before it is freed.
            if (char* uri = g_filename_to_uri(song.coverPath.c_str(), nullptr, nullptr)) {
                g_variant_builder_add(&builder, "{sv}", "mpris:artUrl", g_variant_new_string(uri));
                g_free(uri);
            }
        }
    }
    return g_variant_builder_end(&builder);
}

std::int64_t position(const MediaControls& mc) {
    // The position is worked out when asked for, from the last report and the monotonic clock, so
    // the page need not report it while a song plays.
    return mc.song.selected ? mc.playhead.positionAt(g_get_monotonic_time()) : 0;
}

// Answers from the stored state without asking the page. Only two interfaces are registered, so
// whatever is not the root interface is the player's.
GVariant* getProperty(GDBusConnection*, const char*, const char*, const char* interface, const char* name, GError**,
                      gpointer) {
    const MediaControls& mc = controls();
    const SongState& song = mc.song;
    const PlaybackReport& report = mc.playhead.report;
    std::string property = name;
    if (std::string(interface) == kRootInterface) {
        if (property == "CanQuit" || property == "HasTrackList") return g_variant_new_boolean(FALSE);
        if (property == "CanRaise") return g_variant_new_boolean(TRUE);
        if (property == "Identity") return g_variant_new_string("Orvina");
        if (property == "DesktopEntry") return g_variant_new_string(ORVINA_APPLICATION_ID);
        // OpenUri imports and plays files on this computer.
        if (property == "SupportedUriSchemes") {
            const char* schemes[] = {"file", nullptr};
            return g_variant_new_strv(schemes, 1);
        }
        if (property == "SupportedMimeTypes") {
            std::vector<std::string> types = orvina::media_controls::openableMediaTypes();
            // These pointers lead into `types`, which must live until g_variant_new_strv has
            // copied the texts. The size is passed because the list has no closing null; it may be
            // 0.
            std::vector<const char*> names;
            for (const auto& type : types) names.push_back(type.c_str());
            return g_variant_new_strv(names.data(), static_cast<gssize>(names.size()));
        }
        return nullptr;
    }
    if (property == "PlaybackStatus") return g_variant_new_string(playbackStatus(song));
    if (property == "LoopStatus") return g_variant_new_string(orvina::media_controls::loopStatus(report.repeat));
    if (property == "Rate") return g_variant_new_double(report.rate);
    if (property == "Shuffle") return g_variant_new_boolean(report.shuffle);
    if (property == "Metadata") return metadata(song, mc.playhead);
    if (property == "Volume") return g_variant_new_double(report.volume);
    if (property == "Position") return g_variant_new_int64(position(mc));
    if (property == "MinimumRate") return g_variant_new_double(orvina::media_controls::kMinimumRate);
    if (property == "MaximumRate") return g_variant_new_double(orvina::media_controls::kMaximumRate);
    // These four follow the selection alone, which is why announce sends them together when it
    // changes.
    if (property == "CanGoNext" || property == "CanGoPrevious" || property == "CanPlay" || property == "CanPause")
        return g_variant_new_boolean(song.selected);
    if (property == "CanSeek") return g_variant_new_boolean(mc.playhead.canSeek(song.selected));
    if (property == "CanControl") return g_variant_new_boolean(TRUE);
    return nullptr;
}

// Hands a request to the page. The state the controls show changes only when
// the page reports back what it did.
void perform(const Command& command) {
    // The transport step `next` goes the floating player's way, the others go as media commands. A
    // request that came to nothing arrives as `none` and is dropped.
    switch (command.kind) {
        case Command::Kind::seek: sendMediaCommand("seek", command.value); break;
        case Command::Kind::next: sendAction(kNext); break;
        case Command::Kind::pause: sendMediaCommand("pause"); break;
        case Command::Kind::rate: sendMediaCommand("rate", command.value); break;
        case Command::Kind::volume: sendMediaCommand("volume", command.value); break;
        case Command::Kind::repeat: sendMediaCommand("repeat", command.value); break;
        case Command::Kind::none: break;
    }
}

// TRUE means that the request was passed on, not that the value has changed; the new value is
// announced once the page reports it. A property of the root interface, or a value of another
// type, falls through to the error at the end.
gboolean setProperty(GDBusConnection*, const char*, const char*, const char* interface, const char* name,
                     GVariant* value, GError** error, gpointer) {
    std::string property = name;
    if (std::string(interface) == kPlayerInterface) {
        // The type is tested before unpacking, since GLib's typed getters accept only a variant of
        // exactly their type.
        if (property == "Volume" && g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
            perform(orvina::media_controls::volumeRequest(g_variant_get_double(value)));
            return TRUE;
        }
        if (property == "Rate" && g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
            perform(orvina::media_controls::rateRequest(g_variant_get_double(value)));
            return TRUE;
        }
        if (property == "Shuffle" && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
            sendMediaCommand("shuffle", g_variant_get_boolean(value) ? 1 : 0);
            return TRUE;
        }
        if (property == "LoopStatus" && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
            perform(orvina::media_controls::loopStatusRequest(g_variant_get_string(value, nullptr)));
            return TRUE;
        }
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s cannot be set", name);
    return FALSE;
}

// Every invocation must be answered exactly once. The branches share the empty reply at the end,
// and one that answers with an error has to return before it.
void callMethod(GDBusConnection*, const char*, const char*, const char*, const char* name, GVariant* parameters,
                GDBusMethodInvocation* invocation, gpointer) {
    const MediaControls& mc = controls();
    std::string method = name;
    if (method == "Raise") {
        sendAction(kOpen);
    } else if (method == "Next") {
        sendAction(kNext);
    } else if (method == "Previous") {
        sendAction(kPrevious);
    } else if (method == "PlayPause") {
        sendAction(kPlayPause);
    } else if (method == "Play") {
        // Without a song the request is dropped, yet the caller still gets its normal reply.
        if (mc.song.selected) sendMediaCommand("play");
    } else if (method == "Pause" || method == "Stop") {
        sendMediaCommand("pause");
    } else if (method == "Seek") {
        gint64 offset = 0;
        g_variant_get(parameters, "(x)", &offset);
        // The offset is relative, so seekBy also gets the current time to work out where the song
        // stands now.
        perform(orvina::media_controls::seekBy(mc.playhead, mc.song.selected, offset, g_get_monotonic_time()));
    } else if (method == "OpenUri") {
        const char* uri = nullptr;
        // The & in the format borrows the text from `parameters`: nothing is to be freed, and the
        // pointer must not be kept after this call.
        g_variant_get(parameters, "(&s)", &uri);
        if (!uri || !g_str_has_prefix(uri, "file:")) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED,
                                                  "only file: addresses can be opened");
            // The error above was the reply; going on would answer the same invocation twice.
            return;
        }
        orvina::media_controls::sendOpenUri(uri);
    } else if (method == "SetPosition") {
        const char* track = nullptr;
        gint64 target = 0;
        g_variant_get(parameters, "(&ox)", &track, &target);
        // A client may still name the song before. If it asks for /app/orvina/track/3 while track
        // 4 is current, this is false, and seekTo is told so along with the target.
        bool sameTrack = track && trackPath(mc.song) == track;
        perform(orvina::media_controls::seekTo(mc.playhead, mc.song.selected, sameTrack, target));
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Runs on the main thread. GDBus calls the handlers in the context of the thread that registers
// them, which is what lets them use controls() without a lock.
void start() {
    MediaControls& mc = controls();
    mc.started = true;
    // Blocks until the bus answers. On failure the function ends here, and later reports only
    // update the stored state.
    mc.connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!mc.connection) return;
    mc.node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {callMethod, getProperty, setProperty, {}};
    // The array of interfaces ends with a null. Each interface is registered on the same path with
    // the same three handlers, which tell them apart by name.
    for (int i = 0; mc.node && mc.node->interfaces[i]; ++i)
        g_dbus_connection_register_object(mc.connection, kObjectPath, mc.node->interfaces[i], &vtable, nullptr,
                                          nullptr, nullptr);
    // The process id keeps the names of two running instances apart, as MPRIS provides for. The
    // name is asked for after the objects are registered, so a client that sees it appear finds
    // them in place.
    std::string name = "org.mpris.MediaPlayer2.orvina.instance" + std::to_string(::getpid());
    g_bus_own_name_on_connection(mc.connection, name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr, nullptr,
                                 nullptr, nullptr);
}

// The way in for both kinds of report: whichever comes first connects to the bus.
MediaControls& startedControls() {
    MediaControls& mc = controls();
    if (!mc.started) start();
    return mc;
}

// Announces every property that differs between the two states, in one signal.
void announce(const SongState& songBefore, const Playhead& playheadBefore) {
    // The new state is read from here, so the caller stores it first and passes the old one in.
    MediaControls& mc = controls();
    if (!mc.connection) return;
    const SongState& song = mc.song;
    const PlaybackReport& before = playheadBefore.report;
    const PlaybackReport& after = mc.playhead.report;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    bool any = false;
    // `any` records whether something was added, as the builder itself is not asked.
    auto add = [&](const char* name, GVariant* value) {
        g_variant_builder_add(&changed, "{sv}", name, value);
        any = true;
    };
    if (songBefore.playing != song.playing || songBefore.selected != song.selected)
        add("PlaybackStatus", g_variant_new_string(playbackStatus(song)));
    if (songBefore.selected != song.selected) {
        for (const char* name : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause"})
            add(name, g_variant_new_boolean(song.selected));
    }
    // The number stands for title, artist and selection. Cover and length are compared separately
    // because they can arrive later for the same song: a length going from 0 to a known value
    // sends the metadata again under the same track id.
    if (songBefore.trackNumber != song.trackNumber || songBefore.coverPath != song.coverPath ||
        playheadBefore.length() != mc.playhead.length())
        add("Metadata", metadata(song, mc.playhead));
    // Depends on the song and on the playhead, so the two results are compared rather than single
    // fields; a report of either kind can change it.
    if (playheadBefore.canSeek(songBefore.selected) != mc.playhead.canSeek(song.selected))
        add("CanSeek", g_variant_new_boolean(mc.playhead.canSeek(song.selected)));
    if (before.volume != after.volume) add("Volume", g_variant_new_double(after.volume));
    if (before.rate != after.rate) add("Rate", g_variant_new_double(after.rate));
    if (before.shuffle != after.shuffle) add("Shuffle", g_variant_new_boolean(after.shuffle));
    if (before.repeat != after.repeat) add("LoopStatus", g_variant_new_string(orvina::media_controls::loopStatus(after.repeat)));
    if (!any) {
        // Frees what the builder holds. When the signal is sent, g_variant_new takes over the
        // builder instead, so it is cleared only on this path.
        g_variant_builder_clear(&changed);
        return;
    }
    // Position is not among the properties sent, as the introspection text declares; clients move
    // it on themselves and learn of jumps through Seeked. The null at the end stands for an empty
    // list of invalidated properties.
    g_dbus_connection_emit_signal(mc.connection, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged", g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, nullptr),
                                  nullptr);
}

void applySong(SongState next) {
    MediaControls& mc = startedControls();
    // A copy, since mc.song is overwritten before announce compares the two.
    SongState before = mc.song;
    // The number that came in with `next` is replaced here. If song 4 is paused it stays 4;
    // another title makes it 5, and so does clearing the selection.
    next.trackNumber = before.sameSong(next) ? before.trackNumber : before.trackNumber + 1;
    mc.song = next;
    announce(before, mc.playhead);
    // Called for each report of a playing song, also when only its cover changed; the track number
    // tells whether it is still the same song.
    if (next.selected && next.playing && mc.connection)
        orvina::media_controls::songPlaying(mc.connection, next.trackNumber, next.title, next.artist, next.coverPath);
}

void applyPlayback(const PlaybackReport& report) {
    MediaControls& mc = startedControls();
    Playhead before = mc.playhead;
    // The report is stamped with the time of its arrival, from which positionAt counts on.
    mc.playhead = Playhead{report, g_get_monotonic_time()};
    // The song is passed as its own earlier state, so only differences of the playhead are
    // announced.
    announce(mc.song, before);
    // Comes after the property changes, so a client already knows the new length and rate when it
    // hears of the jump. Asking for the position at `reportedAt` adds no time passed since the
    // report.
    if (report.seeked && mc.connection && mc.song.selected) {
        // The position the page reported, where the seek landed.
        g_dbus_connection_emit_signal(mc.connection, nullptr, kObjectPath, kPlayerInterface, "Seeked",
                                      g_variant_new("(x)", mc.playhead.positionAt(mc.playhead.reportedAt)), nullptr);
    }
}

// Queues `work` with its data on the main loop; `data` is deleted afterwards.
template <class Data, class Work>
void onMainLoop(Data* data, Work) {
    // The null context is the default one, the main loop's. Called on the thread that already owns
    // it, GLib runs the function at once instead of queuing it.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer pointer) -> gboolean {
            // Only the type of the lambda is used, and a new one is made here. It must therefore
            // capture nothing; whatever it needs goes into `data`.
            Work{}(*static_cast<Data*>(pointer));
            return G_SOURCE_REMOVE;
        },
        data, [](gpointer pointer) { delete static_cast<Data*>(pointer); });
}

}  // namespace

extern "C" void orvinaMediaControls(std::int32_t playing, std::int32_t selected, const char* title,
                                    const char* artist, const char* coverPath) {
    // The texts are copied before the call returns, because the caller's pointers are not good
    // afterwards; a null becomes an empty text. The final 0 is only a start value until applySong
    // sets the number.
    auto* song = new SongState{playing != 0, selected != 0, title ? title : "", artist ? artist : "",
                               coverPath ? coverPath : "", 0};
    onMainLoop(song, [](SongState& next) { applySong(next); });
}

extern "C" void orvinaMediaPlayback(double position, double duration, double rate, double volume,
                                    std::int32_t playing, std::int32_t shuffle, std::int32_t repeat,
                                    std::int32_t seeked) {
    auto* report = new PlaybackReport{position, duration, rate, volume, playing != 0, shuffle != 0, repeat != 0,
                                      seeked != 0};
    // The clock of the report starts when applyPlayback runs on the main loop, not when this entry
    // is called.
    onMainLoop(report, [](PlaybackReport& next) { applyPlayback(next); });
}
