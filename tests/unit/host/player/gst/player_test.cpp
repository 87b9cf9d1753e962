// The GStreamer player with a fake sound card that plays in real time: a
// song loads, plays, seeks and ends; the next one follows without a gap and
// is announced once heard; a crossfade hands over before the end; stop lets
// go and play starts again from the start; bad addresses, missing files and
// broken audio give the web's MediaError codes; streams follow their
// redirects only where the policy allows.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <glib.h>

#include "host/player/gst/player.h"
#include "tests/support/test_files.h"
#include "tests/support/tls_test_server.h"

namespace orvina::player {
namespace {

using orvina::testing::TemporaryFolder;
using orvina::testing::TlsTestServer;

// Plays generated WAV files through a real Player and judges it by the events it emits. The tests
// give commands and then pump the default GLib main context by hand, while the emit callback
// appends each event with its arrival time to a shared list. That list has no lock, so events are
// expected on the test's own thread. Checks then search the list by name, and it is cleared, or
// searched from an index, when an earlier event of the same name must not count. This limit only
// ends a wait that has failed.
constexpr auto kWaitLimit = std::chrono::seconds(20);
// No server is started for this address. Songs under it are known by the id at the end, which the
// songFile callback turns into a path.
const std::string kBase = "http://127.0.0.1:4100/token";

// A 16-bit stereo WAV of a 440 Hz tone.
std::string wavBytes(double seconds, int rate = 48000) {
    // A song of 1.5 seconds has 72000 frames of 4 bytes, so 288000 bytes of samples.
    auto frames = static_cast<std::uint32_t>(seconds * rate);
    std::string data;
    data.reserve(frames * 4);
    for (std::uint32_t index = 0; index < frames; ++index) {
        // A peak of 8000 out of 32767 is about a quarter of full scale.
        auto sample = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * index / rate));
        for (int channel = 0; channel < 2; ++channel) {
            data += static_cast<char>(sample & 0xff);
            data += static_cast<char>((sample >> 8) & 0xff);
        }
    }
    auto le32 = [](std::uint32_t value) {
        std::string out(4, '\0');
        for (int byte = 0; byte < 4; ++byte) out[byte] = static_cast<char>((value >> (8 * byte)) & 0xff);
        return out;
    };
    auto le16 = [](std::uint16_t value) { return std::string{static_cast<char>(value & 0xff), static_cast<char>(value >> 8)}; };
    // The size field counts 36 header bytes after itself plus the samples. Two channels of 2 bytes
    // make 4 bytes a frame, hence rate * 4 bytes a second: 192000 at 48000 Hz.
    std::string header = "RIFF" + le32(36 + static_cast<std::uint32_t>(data.size())) + "WAVEfmt " + le32(16) + le16(1) +
                         le16(2) + le32(rate) + le32(rate * 4) + le16(4) + le16(16) + "data" +
                         le32(static_cast<std::uint32_t>(data.size()));
    return header + data;
}

struct Event {
    std::string name;
    nlohmann::json detail;
    // When the event reached the test, not a position in the song; the gaps between songs are
    // measured with it.
    std::chrono::steady_clock::time_point at;
};

class PlayerTest : public ::testing::Test {
protected:
    // Has to be set before GStreamer starts up, since the ranks are read then. The highest rank
    // makes the fake sink the one chosen automatically, so no sound hardware is needed.
    static void SetUpTestSuite() { g_setenv("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:MAX", TRUE); }

    void SetUp() override {
        addSong("a", 1.5);
        addSong("b", 1.5);
    }

    // A local song of `seconds`, known by a made-up id of its letter.
    std::string addSong(const std::string& letter, double seconds) {
        // Sixty-four copies of the letter, as long as a SHA-256 in hex. Letters from a to f keep
        // it valid hex as well.
        std::string id(64, letter[0]);
        std::string path = folder_.file(letter + ".wav");
        orvina::testing::writeFile(path, wavBytes(seconds));
        files_[id] = path;
        return kBase + "/local/track/" + id;
    }
    std::string address(const std::string& letter) { return kBase + "/local/track/" + std::string(64, letter[0]); }

    void start(HttpClientOptions requests = {}, std::vector<std::string> policy = {}) {
        PlayerHost host;
        host.localMediaBase = kBase;
        host.songFile = [this](const std::string& id) -> Result<std::string> {
            // Looked up when the player asks, so a song added after start() is found too.
            auto found = files_.find(id);
            if (found == files_.end()) return makeError("no such song");
            return found->second;
        };
        // The policy is captured by value because the parameter is gone once start() returns,
        // while the player may ask later.
        host.streamPolicy = [policy] { return StreamPolicy(policy); };
        host.emit = [this](const std::string& name, const nlohmann::json& detail) {
            // Set PLAYER_TEST_TRACE in the environment to see each event as it arrives.
            if (g_getenv("PLAYER_TEST_TRACE")) g_printerr("%s %s\n", name.c_str(), detail.dump().c_str());
            events_.push_back({name, detail, std::chrono::steady_clock::now()});
        };
        host.streamRequests = std::move(requests);
        player_ = Player::create(std::move(host));
    }

    void TearDown() override {
        // Must happen here and not in the destructor: events_ is declared after player_ and would
        // be destroyed first, leaving the emit callback with a dead list.
        player_.reset();
        // Lets work still queued on the main context run while the members exist, and keeps it out
        // of the next test.
        pumpFor(std::chrono::milliseconds(50));
    }

    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            // Handles all that is ready without blocking; the condition is then checked and the
            // thread sleeps 2 ms, so a quiet player does not keep the processor busy.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            if (done()) return true;
            g_usleep(2000);
        }
        return done();
    }
    // The condition is never true, so the loop runs for the whole duration.
    void pumpFor(std::chrono::milliseconds duration) { pumpUntil([] { return false; }, duration); }

    const Event* find(const std::string& name, std::size_t from = 0) const {
        for (std::size_t index = from; index < events_.size(); ++index)
            if (events_[index].name == name) return &events_[index];
        return nullptr;
    }
    std::size_t count(const std::string& name) const {
        std::size_t n = 0;
        for (const auto& event : events_) n += event.name == name;
        return n;
    }
    bool waitFor(const std::string& name) {
        // Searches the whole list, so an event that came earlier satisfies it at once.
        return pumpUntil([&] { return find(name) != nullptr; });
    }
    double lastTime() const {
        for (auto event = events_.rbegin(); event != events_.rend(); ++event)
            if (event->name == "time") return event->detail["position"].get<double>();
        // With no time event yet the answer is -1, so a wait for a position above some value
        // simply goes on.
        return -1;
    }

    TemporaryFolder folder_;
    std::map<std::string, std::string> files_;
    std::unique_ptr<Player> player_;
    std::vector<Event> events_;
};

TEST_F(PlayerTest, LoadsPlaysSeeksAndEnds) {
    start();
    player_->load(address("a"), 7, "off");
    ASSERT_TRUE(waitFor("loaded"));
    EXPECT_NEAR(find("loaded")->detail["duration"].get<double>(), 1.5, 0.01);
    // The serial given to load() comes back in its events, which ties them to that load.
    EXPECT_EQ(find("loaded")->detail["serial"], 7);
    EXPECT_EQ(find("playing"), nullptr) << "nothing plays before play()";
    player_->play();
    ASSERT_TRUE(waitFor("playing"));
    // Waits for real progress, so the seek happens during playback and not while it is starting.
    ASSERT_TRUE(pumpUntil([&] { return lastTime() > 0.2; }));
    player_->seek(1.0);
    ASSERT_TRUE(waitFor("seeked"));
    EXPECT_NEAR(find("seeked")->detail["position"].get<double>(), 1.0, 0.05);
    ASSERT_TRUE(waitFor("ended"));
    EXPECT_EQ(find("error"), nullptr);
    EXPECT_EQ(count("ended"), 1u);
}

TEST_F(PlayerTest, TheNextSongFollowsWithoutAGapAndIsAnnouncedWhenHeard) {
    start();
    player_->load(address("a"), 1, "off");
    // As the page does: the song that follows is named as the song starts.
    player_->next(address("b"), "gapless", "off");
    player_->play();
    ASSERT_TRUE(waitFor("playing"));
    ASSERT_TRUE(waitFor("trackchange"));
    const Event& change = *find("trackchange");
    EXPECT_EQ(change.detail["address"], address("b"));
    EXPECT_NEAR(change.detail["duration"].get<double>(), 1.5, 0.01);
    // Lower bounds only: a busy machine may deliver events late, never early.
    auto heardAfter = std::chrono::duration<double>(change.at - find("playing")->at).count();
    // The first song lasts 1.5 seconds; the bound leaves 0.2 for the start. The next stream is
    // prepared well before it is heard, and an announcement at that point would come too early.
    EXPECT_GT(heardAfter, 1.3) << "announced as the first song ends, not as its successor's stream begins";
    ASSERT_TRUE(waitFor("ended"));
    auto secondLasted = std::chrono::duration<double>(find("ended")->at - change.at).count();
    EXPECT_GT(secondLasted, 1.2);
    EXPECT_EQ(count("ended"), 1u) << "the first song gives way without ending";
    EXPECT_EQ(find("error"), nullptr);
}

TEST_F(PlayerTest, WithoutGaplessOrANextSongTheSongEnds) {
    start();
    PlaybackSettings settings;
    settings.gapless = false;
    player_->apply(settings);
    player_->load(address("a"), 1, "off");
    player_->play();
    // The call asks for a gapless change, but the settings applied above turn it off, so the song
    // must end with no trackchange.
    player_->next(address("b"), "gapless", "off");
    ASSERT_TRUE(waitFor("ended"));
    EXPECT_EQ(find("trackchange"), nullptr);
}

TEST_F(PlayerTest, ACrossfadeHandsOverBeforeTheEnd) {
    // Three seconds leave room for a one-second fade and for telling its start from the song's
    // end.
    addSong("c", 3);
    addSong("d", 3);
    start();
    PlaybackSettings settings;
    settings.crossfadeSeconds = 1;
    player_->apply(settings);
    player_->load(address("c"), 1, "off");
    player_->play();
    ASSERT_TRUE(waitFor("playing"));
    player_->next(address("d"), "crossfade", "off");
    ASSERT_TRUE(waitFor("trackchange"));
    auto startedAfter = std::chrono::duration<double>(find("trackchange")->at - find("playing")->at).count();
    // The fade is due at 3 - 1 = 2 seconds; the bound allows 0.2 for the delay of the playing
    // event.
    EXPECT_GT(startedAfter, 1.8) << "the fade begins a second before the end, not sooner";
    ASSERT_TRUE(waitFor("ended"));
    auto endedAfter = std::chrono::duration<double>(find("ended")->at - find("trackchange")->at).count();
    EXPECT_GT(endedAfter, 2.7) << "the second song plays whole";
    // Had the fade begun only after the first song's end, that end would be
    // an "ended" of its own.
    EXPECT_EQ(count("ended"), 1u);
    EXPECT_EQ(find("error"), nullptr);
}

TEST_F(PlayerTest, StopLetsGoAndPlayStartsFromTheStart) {
    start();
    player_->load(address("a"), 1, "off");
    player_->play();
    // Gets well past the 0.4 checked below, so carrying on from the old position could not pass
    // for a fresh start.
    ASSERT_TRUE(pumpUntil([&] { return lastTime() > 0.5; }));
    player_->stop();
    // Lets late events of the stopped playback arrive before the index is taken.
    pumpFor(std::chrono::milliseconds(300));
    // The list already holds a playing event from the first start; searching from here finds only
    // the new one.
    std::size_t before = events_.size();
    player_->play();
    ASSERT_TRUE(pumpUntil([&] { return find("playing", before) != nullptr; }));
    EXPECT_LT(find("playing", before)->detail["position"].get<double>(), 0.4);
    ASSERT_TRUE(waitFor("ended"));
}

TEST_F(PlayerTest, FailuresCarryMediaErrorCodes) {
    // Starts like a WAV file but has no valid chunks, so it is found and opened and fails only
    // when read as audio.
    orvina::testing::writeFile(folder_.file("broken.wav"), "RIFF" + std::string(2000, 'x'));
    files_[std::string(64, 'e')] = folder_.file("broken.wav");
    start();
    struct Case {
        std::string address;
        // The web's code 4 means the source is not supported, and code 2, expected for the refused
        // redirect further down, is a network error.
        int code;
    } cases[] = {
        {"file:///etc/passwd", 4},
        {kBase + "/local/track/" + std::string(64, 'f'), 4},  // not in the library
        {address("e"), 4},                                     // not audio at all
    };
    std::int64_t serial = 0;
    for (const auto& test : cases) {
        // Without this the wait below would be met by the previous case's error.
        events_.clear();
        player_->load(test.address, ++serial, "off");
        player_->play();
        ASSERT_TRUE(waitFor("error")) << test.address;
        EXPECT_EQ(find("error")->detail["code"], test.code) << test.address;
        // The serial proves that the error belongs to this load and is not a late one from the
        // case before.
        EXPECT_EQ(find("error")->detail["serial"], serial);
    }
    // The player still plays after its failures.
    events_.clear();
    player_->load(address("a"), ++serial, "off");
    player_->play();
    EXPECT_TRUE(waitFor("playing"));
}

TEST_F(PlayerTest, StreamsFollowOnlyRedirectsThePolicyAllows) {
    std::string failure;
    auto server = TlsTestServer::start(failure);
    ASSERT_TRUE(server) << failure;
    // Set before the player makes a request, so that the test server's own certificate authority
    // is accepted.
    g_setenv("SSL_CERT_FILE", server->caFile().c_str(), TRUE);
    server->writeBody("tone.wav", wavBytes(1));
    std::string origin = "https://127.0.0.1:" + std::to_string(server->port());
    // The policy names a single origin, with its host and port; the song reached through the
    // redirect below lies on it.
    start({}, {origin});
    player_->load(server->url("/goto?to=" + origin + "/body/tone.wav/x"), 1, "off");
    player_->play();
    ASSERT_TRUE(waitFor("playing")) << (find("error") ? find("error")->detail.dump() : "");
    ASSERT_TRUE(waitFor("ended"));

    events_.clear();
    // The same server and port under another host name. It could answer, so only the policy, which
    // compares origins, stands in the way, and the path's last part marks the request in the log.
    std::string elsewhere = "https://localhost:" + std::to_string(server->port()) + "/body/tone.wav/refused";
    player_->load(server->url("/goto?to=" + elsewhere), 2, "off");
    player_->play();
    ASSERT_TRUE(waitFor("error"));
    EXPECT_EQ(find("error")->detail["code"], 2);
    EXPECT_EQ(find("error")->detail["refused"], true);
    // The one allowed song was asked for to follow its redirect and then by
    // the player (whose source may ask again, as a busy machine makes it
    // reconnect); the refused one never.
    ASSERT_FALSE(server->requests().empty());
    std::size_t bodies = 0;
    // rfind with position 0 matches only at the start, so this counts the paths that begin with
    // /body/.
    for (const auto& request : server->requests()) bodies += request["path"].get<std::string>().rfind("/body/", 0) == 0;
    EXPECT_GE(bodies, 2u);
    // The log covers both loads, so a request for the refused path would show up here even if the
    // player had reported an error afterwards.
    for (const auto& request : server->requests())
        EXPECT_NE(request["path"].get<std::string>().rfind("/body/tone.wav/refused", 0), 0u)
            << "never asked of the refused host";
}

}  // namespace
}  // namespace orvina::player
