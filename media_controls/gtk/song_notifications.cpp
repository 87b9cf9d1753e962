#include "media_controls/gtk/song_notifications.h"

#include <cstdint>
#include <optional>
#include <string>

#include "media_controls/entries.h"

namespace orvina::media_controls {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kUntitled = "Untitled song";
// Normal urgency: desktops show low-urgency notifications only in their
// list (GNOME Shell never as a banner).
constexpr guchar kNormalUrgency = 1;
constexpr gint kServerTimeout = -1;

struct Song {
    std::string title, artist, coverPath;
};

// Main thread only.
struct Notifications {
    bool enabled = false;
    bool seenTrack = false;
    unsigned lastTrack = 0;  // the song last seen playing, notified or not
    guint32 shownId = 0;     // the service's id of the notification on screen, replaced by the next
    // A notification is on its way to the service. Until it answers with its
    // id, the next song waits (only the latest), so that it can replace it.
    bool sending = false;
    GDBusConnection* connection = nullptr;
    std::optional<Song> waiting;
};

Notifications& notifications() {
    static Notifications instance;
    return instance;
}

void notify(GDBusConnection* connection, const Song& song);

void notified(GObject* source, GAsyncResult* result, gpointer) {
    Notifications& state = notifications();
    state.sending = false;
    // Without a notification service there is nothing to replace next time either.
    if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)) {
        g_variant_get(reply, "(u)", &state.shownId);
        g_variant_unref(reply);
    }
    if (state.waiting) {
        Song next = *state.waiting;
        state.waiting.reset();
        if (state.enabled) notify(state.connection, next);
    }
}

void notify(GDBusConnection* connection, const Song& song) {
    Notifications& state = notifications();
    if (state.sending) {
        state.connection = connection;
        state.waiting = song;
        return;
    }
    state.sending = true;
    const std::string& title = song.title;
    const std::string& artist = song.artist;
    const std::string& coverPath = song.coverPath;
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(ORVINA_APPLICATION_ID));
    g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string("x-gnome.music"));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(kNormalUrgency));
    if (!coverPath.empty()) g_variant_builder_add(&hints, "{sv}", "image-path", g_variant_new_string(coverPath.c_str()));
    // Services that understand markup in the body would read "&" or "<" in an
    // artist's name as markup; every service shows the escaped text right.
    char* body = g_markup_escape_text(artist.c_str(), -1);
    const char* summary = title.empty() ? kUntitled : title.c_str();
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", "Orvina", notifications().shownId, ORVINA_APPLICATION_ID,
                                         summary, body, nullptr, &hints, kServerTimeout);
    g_free(body);
    g_dbus_connection_call(connection, kService, kPath, kService, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, notified, nullptr);
}

}  // namespace

void songPlaying(GDBusConnection* connection, unsigned track, const std::string& title, const std::string& artist,
                 const std::string& coverPath) {
    Notifications& state = notifications();
    if (state.seenTrack && state.lastTrack == track) return;
    state.seenTrack = true;
    state.lastTrack = track;
    // A song that was already playing when notifications were turned on is not announced.
    if (state.enabled) notify(connection, Song{title, artist, coverPath});
}

}  // namespace orvina::media_controls

extern "C" void orvinaSongNotifications(std::int32_t enabled) {
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
            orvina::media_controls::notifications().enabled = GPOINTER_TO_INT(data) != 0;
            return G_SOURCE_REMOVE;
        },
        GINT_TO_POINTER(enabled != 0));
}
