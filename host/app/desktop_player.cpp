// The Player* bound methods of Desktop: one-line adapters over the audio
// player, which is made on the first call and told where the library's files,
// their measured loudness and the allowed stream hosts are.
#include "host/app/desktop.h"

#include <glib.h>

#include "common/base/digest.h"
#include "common/base/file_util.h"
#include "host/catalogue/online_music.h"

namespace orvina {

// The callbacks do their lookups when they are called, so they follow a library that opens later
// and online music settings that change. `localMediaBase` is read once, here, so it has to be set
// before the first audioPlayer() call.
player::PlayerHost Desktop::playerHost() {
    player::PlayerHost host;
    host.localMediaBase = localMediaBase;
    // Waits in library() until the open has finished, so it must not run on the main thread. A
    // failed open and an unknown id both come back as errors.
    host.songFile = [this](const std::string& id) -> Result<std::string> {
        auto library = this->library();
        if (!library.ok()) return library.error();
        auto track = trackWithId(*library.value()->folder, id);
        if (!track) return makeError("play: the song is not in the library");
        return joinPath(library.value()->folder->root, track->ID + track->Ext);
    };
    host.measuredGains = [this](const std::string& id) { return measuredGainsOf(id); };
    // The page's media policy for streams is the player's too.
    host.streamPolicy = [this] { return player::StreamPolicy(streamSources(*onlineMusic.current())); };
    // The page gets one event name for all player news, with the player's own name and detail as a
    // pair, [name, detail]. Until the shell has handed over its context, events are dropped, not
    // queued.
    host.emit = [this](const std::string& name, const nlohmann::json& detail) {
        if (auto* context = ctx.load()) context->emit("orvina:player", nlohmann::json::array({name, detail}));
    };
    return host;
}

// Callers racing for the first use wait for a single creation. A null result would be kept and not
// tried again, which is why each Player* method checks the pointer and otherwise does nothing.
player::Player* Desktop::audioPlayer() {
    std::call_once(playerOnce_, [this] { player_ = player::Player::create(playerHost()); });
    return player_.get();
}

void Desktop::startPlayer() { (void)audioPlayer(); }

void Desktop::PlayerLoad(const std::string& address, std::int64_t serial, const std::string& normalisation) {
    if (auto* player = audioPlayer()) player->load(address, serial, normalisation);
}

void Desktop::PlayerNext(const std::string& address, const std::string& transition, const std::string& normalisation) {
    if (auto* player = audioPlayer()) player->next(address, transition, normalisation);
}

void Desktop::PlayerPlay() {
    if (auto* player = audioPlayer()) player->play();
}

void Desktop::PlayerPause() {
    if (auto* player = audioPlayer()) player->pause();
}

void Desktop::PlayerStop() {
    if (auto* player = audioPlayer()) player->stop();
}

void Desktop::PlayerSeek(double seconds) {
    if (auto* player = audioPlayer()) player->seek(seconds);
}

void Desktop::PlayerVolume(double volume) {
    if (auto* player = audioPlayer()) player->setVolume(volume);
}

void Desktop::PlayerRate(double rate) {
    if (auto* player = audioPlayer()) player->setRate(rate);
}

// Parsing comes first, so settings that don't parse change neither the player nor the loudness
// scan. Without a player the call still succeeds.
Result<void> Desktop::PlayerSettings(const std::string& settings) {
    auto parsed = player::parsePlaybackSettings(settings);
    if (!parsed.ok()) return parsed.error();
    if (auto* player = audioPlayer()) player->apply(parsed.value());
    // Songs without ReplayGain tags are measured only once someone wants them evened out.
    if (parsed.value().normalisation != player::Normalisation::off) measureLoudness();
    return success();
}

// Answers empty gains unless this song itself has a measured loudness; one whose stored source is
// tags or unreadable gets none. Blocks until the library has opened.
player::SongGains Desktop::measuredGainsOf(const std::string& id) {
    auto library = this->library();
    if (!library.ok()) return {};
    LibraryFolder& folder = *library.value()->folder;
    DetailsService& details = *library.value()->details;
    auto measuredOf = [](const SongLoudness& loudness) {
        return player::MeasuredLoudness{loudness.lufs, loudness.seconds, loudness.peak};
    };
    auto own = details.loudness({id});
    auto found = own.find(id);
    if (found == own.end() || found->second.source != SongLoudness::Source::measured) return {};
    // The album: the library's songs of the same album name and album artist.
    std::optional<player::AlbumLoudness> album;
    auto track = trackWithId(folder, id);
    // Songs with no album name must not be grouped, or all of them would count as one album.
    if (track && !track->Album.empty()) {
        auto artistOf = [&](const std::string& songId) {
            auto detail = details.detail(songId);
            return detail ? detail->song.albumArtist : std::string();
        };
        std::string albumArtist = artistOf(id);
        std::vector<std::string> siblings;
        // The name is compared first, so details are looked up only for songs sharing it. The song
        // itself matches too and counts towards its album.
        for (const auto& other : libraryTracks(folder))
            if (other.Album == track->Album && artistOf(other.ID) == albumArtist) siblings.push_back(other.ID);
        // Siblings not yet measured are left out: with 10 songs on the album and 7 measured, the
        // album's loudness comes from those 7.
        std::vector<player::MeasuredLoudness> songs;
        for (const auto& [siblingId, loudness] : details.loudness(siblings))
            if (loudness.source == SongLoudness::Source::measured) songs.push_back(measuredOf(loudness));
        album = player::albumLoudness(songs);
    }
    return player::measuredGains(measuredOf(found->second), album);
}

// The scanner is built once, but start() is called each time, so turning normalisation on again
// reaches the same scanner.
void Desktop::measureLoudness() {
    std::call_once(loudnessOnce_, [this] {
        player::LoudnessScanHost host;
        host.pending = [this](std::size_t limit) {
            std::vector<player::ScanSong> songs;
            auto library = this->library();
            if (!library.ok()) return songs;
            for (const auto& file : library.value()->details->songsWithoutLoudness(limit))
                songs.push_back({file.id, joinPath(library.value()->folder->root, file.id + file.ext)});
            return songs;
        };
        host.found = [this](const player::ScanSong& song, const player::LoudnessResult& result) {
            auto library = this->library();
            if (!library.ok()) return;
            SongLoudness loudness;
            // Whatever is neither tags nor measured is stored as unreadable. The figures below are
            // copied for all three, so readers must check `source` before using them, as
            // measuredGainsOf() does.
            loudness.source = result.kind == player::LoudnessResult::Kind::tags       ? SongLoudness::Source::tags
                              : result.kind == player::LoudnessResult::Kind::measured ? SongLoudness::Source::measured
                                                                                      : SongLoudness::Source::unreadable;
            loudness.lufs = result.measured.lufs;
            loudness.peak = result.measured.peak;
            loudness.seconds = result.measured.seconds;
            library.value()->details->storeLoudness(song.id, loudness);
            // Tests `player_` directly, so that a scan result never creates the player. The gains
            // sent here carry no album part; measuredGainsOf() works that out when asked.
            if (result.kind == player::LoudnessResult::Kind::measured && player_) {
                player::SongGains gains = player::measuredGains(result.measured, std::nullopt);
                player_->measured(song.id, gains);
            }
        };
        loudness_ = std::make_unique<player::LoudnessScanner>(std::move(host));
        // Published only after the scanner is fully built, so a thread that loads a non-null
        // pointer finds it complete.
        scanner_.store(loudness_.get());
    });
    // None once the app is closing.
    if (auto* scanner = scanner_.load()) scanner->start();
}

// Starts from what the page reported, then lets the library override it for local songs. Each
// early return leaves usable details behind.
media_controls::SongDetails Desktop::songDetailsForControls(const std::string& id, const std::string& title,
                                                              const std::string& artist, const std::string& album,
                                                              const std::string& stream) {
    media_controls::SongDetails details;
    details.title = title;
    details.artist = artist;
    details.album = album;
    if (stream.rfind("https://", 0) == 0) details.url = stream;
    // An id that isn't a SHA-256 in hex can't name a library song, so online songs return here
    // without waiting for the library to open.
    if (!isSha256Hex(id)) return details;
    auto library = this->library();
    if (!library.ok()) return details;
    auto track = trackWithId(*library.value()->folder, id);
    if (!track) return details;
    // Replaces the page's album even when the library's is empty; title and artist stay as the
    // page gave them.
    details.album = track->Album;
    // GLib allocates the URI, so it is freed here after the copy. On failure it returns null and
    // the url keeps its earlier value.
    if (char* uri = g_filename_to_uri(joinPath(library.value()->folder->root, track->ID + track->Ext).c_str(), nullptr,
                                      nullptr)) {
        details.url = uri;
        g_free(uri);
    }
    if (auto detail = library.value()->details->detail(id)) {
        details.albumArtist = detail->song.albumArtist;
        details.genre = detail->song.genre;
        details.track = detail->song.track;
        details.disc = detail->song.disc;
    }
    return details;
}

}  // namespace orvina
