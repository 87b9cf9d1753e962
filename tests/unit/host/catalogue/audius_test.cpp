// The Audius answer as catalogue records (the real track shape: artwork and
// stream with mirrors that are host origins, gated tracks with and without a
// preview, deleted ones), the query addresses, and what a hostile answer gets.
#include <gtest/gtest.h>

#include <string>

#include "host/catalogue/audius.h"

namespace orvina {
namespace {

using nlohmann::json;

// Shared by the artwork addresses and the expected record, so that the path joined to each mirror
// can be compared in full.
constexpr const char* coverId = "baeaaaiqsebhj4ooxpbpyq6oo6xiv7nqc4g4fzfgx7d7cxaq6bhc6gp4wh4xyq";

// The answer to a query whose "data" is `data` (a list of tracks, as a rule).
std::string answerOf(const json& data) {
    json answer = json::object();
    answer["data"] = data;
    return answer.dump();
}

// The path after the origin is the same on each host, which is what lets a mirror given as a bare
// origin stand in for the first one.
std::string picture(const std::string& origin, const char* size) {
    return origin + "/content/" + coverId + "/" + size + ".jpg";
}

// A full open track as the API writes it.
json track(const std::string& id, const std::string& title, const std::string& name) {
    const std::string origin = "https://blockdaemon-audius-content-04.bdnodes.net";
    // The five artwork mirrors are two usable origins, one of them with a trailing slash, then a
    // plain http address, a host with a space and a number. The tests change single fields of this
    // record, so each case differs from a playable track in just what it names.
    return {{"id", id},
            {"title", title},
            {"genre", "Electronic"},
            {"duration", 215},
            {"play_count", nullptr},
            {"permalink", "/lunartides/" + title},
            {"is_delete", false},
            {"is_streamable", true},
            {"is_stream_gated", false},
            {"stream_conditions", nullptr},
            {"user",
             {{"id", "nlGNe"}, {"name", name}, {"handle", "lunartides"}, {"is_deactivated", false}, {"track_count", 3}}},
            {"artwork",
             {{"150x150", picture(origin, "150x150")},
              {"480x480", picture(origin, "480x480")},
              {"1000x1000", picture(origin, "1000x1000")},
              {"mirrors", {"https://creatornode2.audius.co", "https://v.monophonic.digital/", "http://plain.example",
                           "https://bad host.example", 7}}}},
            {"stream",
             {{"url", "https://audius-creator-7.theblueprint.xyz/tracks/cidstream/baeaaa?id3=true&signature=%7B%7D"},
              {"mirrors", {"https://cn3.mainnet.audiusindex.org"}}}},
            {"preview", nullptr},
            {"access", {{"stream", true}, {"download", false}}}};
}

TEST(AudiusAnswer, TracksBecomeCatalogueRecords) {
    // Has little more than an id, a title and a user name, to show which fields a record can do
    // without.
    json bare = {{"id", "D7KyD"}, {"title", "Song"}, {"user", {{"name", "Someone"}}}, {"artwork", nullptr}};
    json answer = {{"data", {track("Ab12", "First", "Maker"), bare}}, {"version", {{"service", "api"}}}};

    auto decoded = decodeAudiusAnswer(answer.dump());
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    json forPage = decoded.value();
    // Of the three sizes the 480x480 picture becomes the cover. A mirror's address is its origin
    // followed by this same path.
    const std::string path = std::string("/content/") + coverId + "/480x480.jpg";
    // Two of the five artwork mirrors survive, and the one ending in a slash does not give a
    // double slash. The stream mirror takes over the path and the whole query, signature included.
    // The comparison is of the entire object, so an extra field, such as a preview mark on a full
    // track, would fail it.
    EXPECT_EQ(forPage[0], json::parse(R"({"id":"audius:Ab12","title":"First","artist":"Maker",
        "cover":"https://blockdaemon-audius-content-04.bdnodes.net)" + path + R"(",
        "mirrors":["https://creatornode2.audius.co)" + path + R"(","https://v.monophonic.digital)" + path + R"("],
        "artistId":"nlGNe","handle":"lunartides","genre":"Electronic",
        "permalink":"https://audius.co/lunartides/First","duration":215,
        "sources":["https://audius-creator-7.theblueprint.xyz/tracks/cidstream/baeaaa?id3=true&signature=%7B%7D",
                   "https://cn3.mainnet.audiusindex.org/tracks/cidstream/baeaaa?id3=true&signature=%7B%7D"]})"));
    // Absent details are left out of the page's JSON instead of being sent as null or empty, while
    // cover and mirrors are present even when there is nothing in them.
    EXPECT_EQ(forPage[1], json::parse(R"({"id":"audius:D7KyD","title":"Song","artist":"Someone","cover":"","mirrors":[]})"));
}

TEST(AudiusAnswer, OffersWhatCanPlayAndMarksPreviews) {
    json deleted = track("Del1", "Deleted", "A");
    deleted["is_delete"] = true;
    json unstreamable = track("Gone1", "Gone", "A");
    unstreamable["is_streamable"] = false;
    json deactivated = track("Closed1", "Closed", "A");
    deactivated["user"]["is_deactivated"] = true;
    // A gated track: the full stream is closed, but a preview address is given, so it is still
    // offered, marked as a preview and with the preview's addresses as its sources.
    json paid = track("Paid1", "Paid", "A");
    paid["is_stream_gated"] = true;
    paid["stream"] = nullptr;
    paid["access"]["stream"] = false;
    paid["preview"] = {{"url", "https://audius-content-4.figment.io/tracks/cidstream/prev?signature=s"},
                       {"mirrors", {"https://cn1.stuffisup.com"}}};
    // Copied from the gated track and then stripped of its preview, which leaves nothing to play.
    // The verdict is supportersOnly, not removed, because the track still exists.
    json followers = paid;
    followers["id"] = "Follow1";
    followers["preview"] = nullptr;
    // Missing access information must not be read as a refusal: the track is offered without a
    // preview mark and with an empty list of sources.
    json oldShape = track("Old1", "Old", "A");  // the older /v1 answers name no access, stream or preview
    for (const char* key : {"access", "stream", "preview", "is_stream_gated"}) oldShape.erase(key);

    // Six tracks go in and two come out, in the order of the answer. None of the four left out
    // makes the whole answer an error.
    auto decoded = decodeAudiusAnswer(answerOf({deleted, unstreamable, deactivated, paid, followers, oldShape}));
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    ASSERT_EQ(decoded.value().size(), 2u);
    const CatalogueTrack& preview = decoded.value()[0];
    EXPECT_EQ(preview.ID, "audius:Paid1");
    EXPECT_TRUE(preview.PreviewOnly);
    // The preview's mirror is expanded like a stream mirror: its origin followed by the path and
    // query of the preview address.
    EXPECT_EQ(preview.Sources, (std::vector<std::string>{
                                   "https://audius-content-4.figment.io/tracks/cidstream/prev?signature=s",
                                   "https://cn1.stuffisup.com/tracks/cidstream/prev?signature=s"}));
    EXPECT_EQ(decoded.value()[1].ID, "audius:Old1");
    EXPECT_FALSE(decoded.value()[1].PreviewOnly);
    EXPECT_TRUE(decoded.value()[1].Sources.empty());

    struct Case {
        json value;
        TrackVerdict verdict;
    } verdicts[] = {{deleted, TrackVerdict::removed}, {unstreamable, TrackVerdict::removed},
                    {deactivated, TrackVerdict::removed}, {followers, TrackVerdict::supportersOnly},
                    {paid, TrackVerdict::offered}, {json::array(), TrackVerdict::malformed}};
    // The list decoder drops these tracks silently; the single-track decoder tells why. An entry
    // that is not an object at all, here an empty list, is malformed.
    for (const auto& c : verdicts) EXPECT_EQ(decodeAudiusTrack(c.value).verdict, c.verdict) << c.value.dump();
}

TEST(AudiusAnswer, AMalformedEntryIsLeftOutAndCountedTheRestKept) {
    json noTitle = track("Ab12", "x", "A");
    noTitle.erase("title");
    json numericId = track("Ab12", "x", "A");
    numericId["id"] = 12;
    json userText = track("Cd34", "x", "A");
    userText["user"] = "me";
    // Both changed fields have the wrong type, yet the track stays: the genre becomes empty and
    // the duration unset.
    json oddGenre = track("Ef56", "Odd genre", "A");  // a field only shown beside the song is just not shown
    oddGenre["genre"] = 5;
    oddGenre["duration"] = "long";
    // Eight entries, six of them malformed: no title, a numeric id, a bare string, a user that is
    // text, an id with a dash, and an id of 17 characters where 16 is the longest allowed. "Good1"
    // and the odd genre remain.
    const json data = {noTitle, numericId, "Ab12", userText, track("with-dash", "Dash", "A"),
                       track("abcdefghijklmnopq", "Seventeen", "A"), track("Good1", "Good", "A"), oddGenre};
    AnswerTally tally;
    auto decoded = decodeAudiusAnswer(answerOf(data), &tally);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    std::vector<std::string> kept;
    // The genre is joined after a space, so the track whose genre was discarded appears as its id
    // with a trailing space.
    for (const auto& record : decoded.value()) kept.push_back(record.ID + " " + record.Genre);
    EXPECT_EQ(kept, (std::vector<std::string>{"audius:Good1 Electronic", "audius:Ef56 "}));
    EXPECT_FALSE(decoded.value()[1].Duration.has_value());
    EXPECT_EQ(tally.entries, 8u);
    EXPECT_EQ(tally.malformed, 6u);
    // The tally keeps the problem of the first malformed entry, the one without a title, and later
    // ones do not replace it.
    EXPECT_EQ(tally.firstProblem, "a track without a title");

    // Only an answer none of whose entries could be read is an error.
    auto none = decodeAudiusAnswer(answerOf({numericId, userText}));
    ASSERT_FALSE(none.ok());
    // With nothing readable left, the first entry's problem becomes the error. An empty list,
    // checked next, had nothing to fail on and is a valid answer of no tracks.
    EXPECT_EQ(none.error().message, "decode audius answer: \"id\" is number, not a string");
    EXPECT_TRUE(decodeAudiusAnswer(answerOf(json::array())).ok());
}

TEST(AudiusAnswer, HostileAnswersGiveClearErrors) {
    // Each entry is small and well formed, so the count alone, 10,000 against a limit of 500,
    // causes the refusal.
    json many = json::array();
    for (int i = 0; i < 10000; ++i) many.push_back({{"id", "a" + std::to_string(i)}, {"title", "t"}});
    // The nesting must be refused by counting levels while reading; a parser that called itself
    // for each bracket could run out of stack here.
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Two faults in one text: 40 open levels and no end. The depth error is expected because the
    // 16-level limit is passed before the end of the text is reached.
    std::string deepInData = R"({"data":[)" + std::string(40, '[');  // unfinished, and too deep first

    struct Case {
        const char* name;
        std::string body;
        const char* error;
    } cases[] = {
        {"null data", R"({"data":null})", "decode audius answer: \"data\" is null, not a list"},
        {"no data", R"({"tracks":[]})", "decode audius answer: the answer has no \"data\""},
        {"data an object", R"({"data":{}})", "decode audius answer: \"data\" is object, not a list"},
        {"a list, not an object", "[]", "decode audius answer: the answer is array, not an object"},
        {"only a string", answerOf(json::array({"Ab12"})), "decode audius answer: \"data\" is string, not a list of objects"},
        {"10,000 tracks", answerOf(many), "decode audius answer: more than 500 tracks"},
        {"deep JSON", deep, "decode audius answer: JSON nested deeper than 16 levels"},
        {"deep inside data", deepInData, "decode audius answer: JSON nested deeper than 16 levels"},
        {"invalid UTF-8 in a title", std::string(R"({"data":[{"id":"Ab12","title":"b)") + "\xC3\x28" + R"("}]})",
         "decode audius answer: invalid JSON at byte 33"},
        {"cut off", R"({"data":[{"id":"Ab)", "decode audius answer: invalid JSON at byte 18"},
        {"empty", "", "decode audius answer: invalid JSON: empty input"},
    };
    // The messages are compared whole. Positions count bytes from 1: the title's bad byte \xC3
    // follows 32 good bytes and is reported as 33, and the text cut off after "Ab" is 18 bytes
    // long and reported as 18.
    for (const auto& c : cases) {
        auto decoded = decodeAudiusAnswer(c.body);
        ASSERT_FALSE(decoded.ok()) << c.name;
        EXPECT_EQ(decoded.error().message, c.error) << c.name;
    }
}

TEST(AudiusAnswer, OneSongAndRelatedArtists) {
    // A query for one song has a single object under "data"; a list there, even an empty one, is
    // refused below.
    auto one = decodeAudiusTrackAnswer(json{{"data", track("Ab12", "T", "A")}}.dump());
    ASSERT_TRUE(one.ok()) << one.error().message;
    EXPECT_EQ(one.value().verdict, TrackVerdict::offered);
    EXPECT_FALSE(decodeAudiusTrackAnswer(R"({"data":[]})").ok());

    // The three users part ways: the first is kept, the deactivated one is dropped without
    // counting as malformed, and the one with a numeric id is dropped and counted.
    json users = {{{"id", "aNzoj"}, {"name", "Rhyme Cell"}, {"handle", "rhymecell"}},
                  {{"id", "Bb3Qe"}, {"name", "Gone"}, {"handle", "gone"}, {"is_deactivated", true}},
                  {{"id", 5}, {"name", "Bad"}}};
    AnswerTally tally;
    auto artists = decodeAudiusUsersAnswer(answerOf(users), &tally);
    ASSERT_TRUE(artists.ok()) << artists.error().message;
    EXPECT_EQ(json(artists.value()), json::parse(R"([{"id":"aNzoj","name":"Rhyme Cell","handle":"rhymecell"}])"));
    EXPECT_EQ(tally.malformed, 1u);
}

TEST(AudiusAnswer, IgnoresWhatFollowsTheAnswer) {
    // Decoding stops where the outer object closes, so the trailing text is never parsed.
    // json::array spells out the one-entry list, because braces around a single JSON value may be
    // taken as a copy of it.
    auto decoded = decodeAudiusAnswer(answerOf(json::array({track("Ab12", "T", "A")})) + "\n<html>trailing</html>");
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(decoded.value().size(), 1u);
}

TEST(AudiusAddresses, QueriesCarryTheAppNameTheKeyAndTheEncodedText) {
    AudiusAddresses plain{"https://api.audius.co", ""};
    EXPECT_EQ(plain.trending(), "https://api.audius.co/v1/tracks/trending?time=week&app_name=Orvina");
    // The base has a path of its own, and the "/v1" part is appended to it instead of replacing
    // it.
    AudiusAddresses keyed{"https://mirror.test/audius", "k3y_1"};
    // In the query a space becomes "+", the ampersand "%26" and the two UTF-8 bytes of the
    // accented letter "%C3%A9". The key goes last and its parameter is absent when the key is
    // empty, as the plain addresses show.
    EXPECT_EQ(keyed.search("a b&c\u00E9"),
              "https://mirror.test/audius/v1/tracks/search?query=a+b%26c%C3%A9&limit=25&app_name=Orvina&api_key=k3y_1");
    // The offset parameter appears when a later page is asked for; the search above, without one,
    // does not carry it.
    EXPECT_EQ(plain.search("ab", 25), "https://api.audius.co/v1/tracks/search?query=ab&limit=25&offset=25&app_name=Orvina");
    EXPECT_EQ(plain.artistTracks("nlGNe"),
              "https://api.audius.co/v1/users/nlGNe/tracks?sort_method=plays&limit=50&app_name=Orvina");
    EXPECT_EQ(plain.relatedArtists("nlGNe"), "https://api.audius.co/v1/users/nlGNe/related?limit=10&app_name=Orvina");
    // Takes the bare id of the service, not the "audius:" form used in catalogue records.
    EXPECT_EQ(keyed.track("D7KyD"), "https://mirror.test/audius/v1/tracks/D7KyD?app_name=Orvina&api_key=k3y_1");
    // After the prefix come 1 to 16 letters or digits: "0123456789abcdef" is just long enough to
    // pass, and one more character fails. The prefix must match in letter case.
    for (const char* id : {"audius:a", "audius:0123456789abcdef"}) EXPECT_TRUE(isAudiusId(id)) << id;
    for (const char* id : {"audius:", "audius:0123456789abcdefg", "audius:a-b", "Audius:ab", "ab"})
        EXPECT_FALSE(isAudiusId(id)) << id;
}

}  // namespace
}  // namespace orvina
