// Decoding of the discovery service's answer into catalogue tracks.
#include <array>
#include <cctype>
#include <cstdio>

#include "common/base/json_input.h"

#include "host/catalogue/catalogue.h"

namespace orvina {

namespace {

using Answer = nlohmann::ordered_json;

// Letter case folded the way Unicode's simple case folding treats these
// names: besides ASCII, the long s (U+017F) folds to "s" and the Kelvin sign
// (U+212A) to "k".
std::string foldKey(std::string_view key) {
    // Works on bytes, not on decoded characters. Only the two sequences named above are looked
    // for; substr clamps at the end of the key, so a sequence cut short there simply does not
    // match.
    std::string folded;
    folded.reserve(key.size());
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (key.substr(i, 2) == "\xC5\xBF") {
            folded += 's';
            // The long s takes two bytes and the loop's own ++i skips one of them, so one more is
            // skipped here; the three-byte Kelvin sign needs two.
            i += 1;
        } else if (key.substr(i, 3) == "\xE2\x84\xAA") {
            folded += 'k';
            i += 2;
        } else {
            // The cast to unsigned char matters: tolower is undefined for negative values, which
            // bytes above 0x7F are where char is signed.
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(key[i])));
        }
    }
    return folded;
}

// For each wanted name (already lower case), the first member whose folded
// key equals it. One pass over the object folds each key once, so an object
// of many keys costs its size and not its size times the names.
template <std::size_t N>
std::array<const Answer*, N> members(const Answer& object, const std::array<std::string_view, N>& names) {
    // Slots stand in the order of `names`, and a name without a member stays null. The pointers
    // lead into `object`, so it must outlive the result.
    std::array<const Answer*, N> found{};
    std::size_t missing = N;
    for (const auto& [key, value] : object.items()) {
        std::string folded = foldKey(key);
        for (std::size_t i = 0; i < N; ++i) {
            // A filled slot is not overwritten, so with both "Title" and "title" present the
            // earlier one counts, even when its value is null.
            if (!found[i] && folded == names[i]) {
                found[i] = &value;
                --missing;
            }
        }
        if (missing == 0) break;
    }
    return found;
}

// Builds one message form for any wrong type; a number under "title" gives: decode catalogue
// answer: "title" is number, not a string.
Error typeError(std::string_view key, const Answer& value, std::string_view wanted) {
    return makeError("decode catalogue answer: \"" + std::string(key) + "\" is " + value.type_name() + ", not " +
                     std::string(wanted));
}

// An absent or null member leaves `into` as it was, which for a fresh track is its default. Any
// other non-string is an error.
Result<void> readText(const Answer* value, std::string_view key, std::string& into) {
    if (!value || value->is_null()) return success();
    if (!value->is_string()) return typeError(key, *value, "a string");
    into = value->get<std::string>();
    return success();
}

// One wrongly typed field fails the whole track, and the error names the first such field in the
// order of `names`. A null entry is no error: it gives a track with nothing filled in.
Result<CatalogueTrack> readTrack(const Answer& value) {
    CatalogueTrack track;
    if (value.is_null()) return track;
    if (!value.is_object()) return typeError("items", value, "a list of objects");
    static constexpr std::array<std::string_view, 6> names = {"id", "title", "artist", "album", "cover", "mirrors"};
    const auto found = members(value, names);
    // Must keep the order of the first five `names`, for the loop pairs them by index. "mirrors"
    // is the sixth and is read on its own below.
    std::string* const fields[] = {&track.ID, &track.Title, &track.Artist, &track.Album, &track.Cover};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        if (auto read = readText(found[i], names[i], *fields[i]); !read.ok()) return read.error();
    }
    const Answer* mirrors = found[5];
    if (mirrors && !mirrors->is_null()) {
        if (!mirrors->is_array()) return typeError("mirrors", *mirrors, "a list of strings");
        std::vector<std::string> list;
        for (const auto& entry : *mirrors) {
            if (entry.is_null()) {
                // A null mirror becomes an empty string instead of being dropped, so the later
                // mirrors keep their positions.
                list.emplace_back();
            } else if (entry.is_string()) {
                list.push_back(entry.get<std::string>());
            } else {
                return typeError("mirrors", entry, "a string");
            }
        }
        // Set even when the list is empty, so that to_json can tell "[]" from a member that was
        // absent or null, which it writes as null.
        track.Mirrors = std::move(list);
    }
    return track;
}

}  // namespace

// id, title, artist, cover and mirrors are written whatever they hold; the others are left out
// when empty or unset. A duration that is set is written even if it is zero.
void to_json(nlohmann::json& out, const CatalogueTrack& track) {
    out = nlohmann::json::object();
    out["id"] = track.ID;
    out["title"] = track.Title;
    out["artist"] = track.Artist;
    if (!track.Album.empty()) out["album"] = track.Album;
    out["cover"] = track.Cover;
    out["mirrors"] = track.Mirrors ? nlohmann::json(*track.Mirrors) : nlohmann::json(nullptr);
    if (!track.ArtistID.empty()) out["artistId"] = track.ArtistID;
    if (!track.Handle.empty()) out["handle"] = track.Handle;
    if (!track.Genre.empty()) out["genre"] = track.Genre;
    if (!track.Permalink.empty()) out["permalink"] = track.Permalink;
    if (track.Duration) out["duration"] = *track.Duration;
    if (track.PreviewOnly) out["preview"] = true;
    if (!track.Sources.empty()) out["sources"] = track.Sources;
}

void logMalformedEntries(std::string_view answer, const AnswerTally& tally) {
    if (tally.malformed == 0) return;
    std::fprintf(stderr, "orvina: %.*s: left out %zu of %zu entries (%s)\n", static_cast<int>(answer.size()),
                 answer.data(), tally.malformed, tally.entries, tally.firstProblem.c_str());
}

Result<std::optional<std::vector<CatalogueTrack>>> decodeCatalogueAnswer(std::string_view body, AnswerTally* tally) {
    // The answer was cut at the body limit already; the parser's limits
    // keep a deep or wide value from costing more than its size.
    auto parsed = parseOrderedJsonInput(body, {catalogueBodyLimit, 64}, JsonTrailing::ignore);
    if (!parsed.ok()) return wrapError("decode catalogue answer", parsed.error());
    const Answer& answer = parsed.value();
    if (!answer.is_object()) return makeError(std::string("decode catalogue answer: the answer is ") +
                                              answer.type_name() + ", not an object");
    // `items` points into `parsed`, which has to stay alive until the loop is done. The key is
    // matched with case folded, so "Items" serves too.
    const Answer* items = members<1>(answer, {"items"})[0];
    // No list at all gives nullopt, which callers can tell from the empty vector that an empty
    // list gives.
    if (!items || items->is_null()) return std::optional<std::vector<CatalogueTrack>>{};
    if (!items->is_array()) return typeError("items", *items, "a list");
    std::vector<CatalogueTrack> tracks;
    tracks.reserve(items->size());
    AnswerTally counted;
    std::optional<Error> firstError;
    for (const auto& entry : *items) {
        ++counted.entries;
        auto track = readTrack(entry);
        if (!track.ok()) {
            ++counted.malformed;
            // Just the first error is kept; later bad entries add to the count alone.
            if (!firstError) firstError = track.error();
            continue;
        }
        tracks.push_back(std::move(track.value()));
    }
    if (firstError) counted.firstProblem = firstError->message;
    // Filled in before the error return below, so a caller gets the counts for an answer of bad
    // entries too. The earlier returns leave `tally` untouched.
    if (tally) *tally = counted;
    // Some good entries outweigh the bad: of three with one malformed, two tracks come back and
    // the tally says 1 of 3. If both of two are malformed, the first error is the result.
    if (tracks.empty() && firstError) return *firstError;
    return std::optional<std::vector<CatalogueTrack>>(std::move(tracks));
}

}  // namespace orvina
