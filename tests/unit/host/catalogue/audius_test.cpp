// The Audius answer as catalogue records, and what a hostile answer gets.
#include <gtest/gtest.h>

#include <string>

#include "host/catalogue/audius.h"

namespace orvina {
namespace {

using nlohmann::json;

// The answer to a query whose "data" is `data` (a list of tracks, as a rule).
std::string answerOf(const json& data) {
    json answer = json::object();
    answer["data"] = data;
    return answer.dump();
}

json track(const std::string& id, const std::string& title, const std::string& name) {
    return {{"id", id},
            {"title", title},
            {"user", {{"name", name}, {"handle", "handle_" + name}, {"is_verified", false}}},
            {"artwork",
             {{"150x150", "https://cn1.audius.co/a/150x150.jpg"},
              {"480x480", "https://cn1.audius.co/a/480x480.jpg"},
              {"1000x1000", "https://cn1.audius.co/a/1000x1000.jpg"}}},
            {"duration", 215},
            {"genre", "Electronic"},
            {"play_count", 12345},
            {"permalink", "/someone/song"}};
}

TEST(AudiusAnswer, TracksBecomeCatalogueRecords) {
    json extra = track("D7KyD", "Song", "Someone");
    extra["artwork"] = nullptr;
    extra["user"].erase("handle");
    json answer = {{"data", {track("Ab12", "First", "Maker"), extra}}, {"version", {{"service", "api"}}}};

    auto decoded = decodeAudiusAnswer(answer.dump());
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    json forPage = decoded.value();
    EXPECT_EQ(forPage, json::parse(R"([
        {"id":"audius:Ab12","title":"First","artist":"Maker","cover":"https://cn1.audius.co/a/480x480.jpg","mirrors":[]},
        {"id":"audius:D7KyD","title":"Song","artist":"Someone","cover":"","mirrors":[]}])"));
}

TEST(AudiusAnswer, DropsTracksThatCannotBeOffered) {
    json noTitle = track("Ab12", "x", "A");
    noTitle.erase("title");
    json nullId = track("Ab12", "x", "A");
    nullId["id"] = nullptr;
    json noUser = track("Cd34", "Lonely", "A");
    noUser.erase("user");
    const json data = {noTitle,
                       nullId,
                       track("with-dash", "Dash", "A"),
                       track("", "Empty", "A"),
                       track("abcdefghijklmnopq", "Seventeen", "A"),
                       track("abcdefghijklmnop", "Sixteen", "A"),
                       noUser};
    auto decoded = decodeAudiusAnswer(answerOf(data));
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    std::vector<std::string> kept;
    for (const auto& record : decoded.value()) kept.push_back(record.ID + " by " + record.Artist);
    EXPECT_EQ(kept, (std::vector<std::string>{"audius:abcdefghijklmnop by A", "audius:Cd34 by "}));
}

TEST(AudiusAnswer, HostileAnswersGiveClearErrors) {
    auto withField = [](const char* key, json value) {
        json one = track("Ab12", "T", "A");
        one[key] = std::move(value);
        return answerOf(json::array({one}));
    };
    auto withUserName = [](json value) {
        json one = track("Ab12", "T", "A");
        one["user"]["name"] = std::move(value);
        return answerOf(json::array({one}));
    };
    auto withCover = [](json value) {
        json one = track("Ab12", "T", "A");
        one["artwork"]["480x480"] = std::move(value);
        return answerOf(json::array({one}));
    };
    json many = json::array();
    for (int i = 0; i < 10000; ++i) many.push_back({{"id", "a" + std::to_string(i)}, {"title", "t"}});
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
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
        {"a track that is a string", answerOf(json::array({"Ab12"})), "decode audius answer: \"data\" is string, not a list of objects"},
        {"numeric id", withField("id", 12), "decode audius answer: \"id\" is number, not a string"},
        {"title a list", withField("title", json::array()), "decode audius answer: \"title\" is array, not a string"},
        {"user a string", withField("user", "me"), "decode audius answer: \"user\" is string, not an object"},
        {"user name a number", withUserName(7), "decode audius answer: \"user.name\" is number, not a string"},
        {"artwork a list", withField("artwork", json::array()), "decode audius answer: \"artwork\" is array, not an object"},
        {"cover a number", withCover(1), "decode audius answer: \"artwork.480x480\" is number, not a string"},
        {"10,000 tracks", answerOf(many), "decode audius answer: more than 500 tracks"},
        {"deep JSON", deep, "decode audius answer: JSON nested deeper than 16 levels"},
        {"deep inside data", deepInData, "decode audius answer: JSON nested deeper than 16 levels"},
        {"invalid UTF-8 in a title", std::string(R"({"data":[{"id":"Ab12","title":"b)") + "\xC3\x28" + R"("}]})",
         "decode audius answer: invalid JSON at byte 33"},
        {"cut off", R"({"data":[{"id":"Ab)", "decode audius answer: invalid JSON at byte 18"},
        {"empty", "", "decode audius answer: invalid JSON: empty input"},
    };
    for (const auto& c : cases) {
        auto decoded = decodeAudiusAnswer(c.body);
        ASSERT_FALSE(decoded.ok()) << c.name;
        EXPECT_EQ(decoded.error().message, c.error) << c.name;
    }
}

TEST(AudiusAnswer, IgnoresWhatFollowsTheAnswer) {
    auto decoded = decodeAudiusAnswer(answerOf(json::array({track("Ab12", "T", "A")})) + "\n<html>trailing</html>");
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(decoded.value().size(), 1u);
}

TEST(AudiusAddresses, QueriesCarryTheAppNameAndTheEncodedText) {
    EXPECT_EQ(audiusTrendingAddress("https://api.audius.co"),
              "https://api.audius.co/v1/tracks/trending?app_name=Orvina&time=week");
    EXPECT_EQ(audiusSearchAddress("https://mirror.test/audius", "a b&c\u00E9"),
              "https://mirror.test/audius/v1/tracks/search?query=a+b%26c%C3%A9&app_name=Orvina");
    for (const char* id : {"audius:a", "audius:0123456789abcdef"}) EXPECT_TRUE(isAudiusId(id)) << id;
    for (const char* id : {"audius:", "audius:0123456789abcdefg", "audius:a-b", "Audius:ab", "ab"})
        EXPECT_FALSE(isAudiusId(id)) << id;
}

}  // namespace
}  // namespace orvina
