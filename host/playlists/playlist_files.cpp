/*
 * Turns M3U and XSPF playlists into absolute local paths plus a count of the other entries, and
 * turns songs back into playlist text. Reading picks the parser by extension, loads the file under
 * a size cap and hands the parser the playlist's folder and a fallback name. Both parsers send
 * their entries through localPath, which decides what is local. XSPF is searched as plain text for
 * the few tags needed, not run through an XML parser, so childText and xmlText do the unwrapping
 * and decoding. Nothing about a playlist is kept between calls.
 */
#include "host/playlists/playlist_files.h"

#include <cerrno>
#include <charconv>

#include "common/base/file_uri.h"
#include "common/base/file_util.h"
#include "common/base/text.h"

namespace orvina {
namespace {

constexpr std::size_t maxPlaylistBytes = 16u << 20;
// Counts local paths alone: entries tallied as elsewhere do not use it up. At the cap the parsers
// stop without an error and return what they have.
constexpr std::size_t maxEntries = 100'000;

// A lone surrogate names no character: U+FFFD stands in for it.
void appendCharacter(std::string& out, std::uint32_t code) {
    appendUtf8(out, code >= 0xd800 && code <= 0xdfff ? 0xfffd : code);
}

std::string_view lastElement(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "/music/a.m3u" gives "/music", "/a.m3u" gives "/" rather than an empty string, and a bare
// "a.m3u" gives ".".
std::string folderOf(std::string_view path) {
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::string withoutExtension(std::string_view name) {
    // A dot in first place does not start an extension, so ".m3u" stays whole instead of becoming
    // an empty title.
    auto dot = name.rfind('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

// One entry of a playlist: a local path when it names one.
std::optional<std::string> localPath(std::string_view entry, std::string_view folder) {
    if (entry.empty()) return std::nullopt;
    if (looksLikeUri(entry)) {
        // An address that pathOfFileUri cannot turn into a path yields nullopt, which the parsers
        // count as elsewhere.
        auto path = pathOfFileUri(entry);
        if (!path) return std::nullopt;
        return absolutePath(*path, "/");
    }
    // A copy, since its separators may be rewritten. Once a slash is present, backslashes are left
    // alone, as they are legal in a Linux file name.
    std::string path(entry);
    // A playlist written on Windows separates folders with backslashes.
    if (path.find('/') == std::string::npos && path.find('\\') != std::string::npos)
        for (char& c : path)
            if (c == '\\') c = '/';
    return absolutePath(path, folder);
}

// XML text with its five entities and numeric references decoded; nullopt for a bad reference.
std::optional<std::string> xmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        auto end = text.find(';', i);
        // Ordinary references are short ("&#x10FFFF;" has its semicolon 9 past the ampersand), so
        // a far-off semicolon is taken to mean a bare ampersand, and the whole text is refused.
        if (end == std::string_view::npos || end - i > 12) return std::nullopt;
        std::string_view entity = text.substr(i + 1, end - i - 1);
        if (entity == "amp") out += '&';
        else if (entity == "lt") out += '<';
        else if (entity == "gt") out += '>';
        else if (entity == "quot") out += '"';
        else if (entity == "apos") out += '\'';
        else if (entity.starts_with('#')) {
            bool hex = entity.size() > 1 && (entity[1] == 'x' || entity[1] == 'X');
            std::string_view digits = entity.substr(hex ? 2 : 1);
            std::uint32_t code = 0;
            auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            // from_chars must use up all the digits: an empty number, trailing letters or a value
            // too large for 32 bits is refused, as are 0 and anything above the last Unicode code
            // point. "&#233;" passes with code 233.
            if (error != std::errc() || last != digits.data() + digits.size() || code == 0 || code > 0x10ffff)
                return std::nullopt;
            appendCharacter(out, code);
        } else {
            return std::nullopt;
        }
        i = end;
    }
    return out;
}

// The text of the first <name>…</name> inside `element` (no attributes on
// the tag), CDATA kept as it is; nullopt when there is none.
std::optional<std::string> childText(std::string_view element, std::string_view name) {
    std::string open = "<" + std::string(name);
    std::size_t at = 0;
    while ((at = element.find(open, at)) != std::string_view::npos) {
        std::size_t after = at + open.size();
        // The tag's name must end here, so that a search for "title" passes over "<titles>".
        if (after < element.size() && (element[after] == '>' || element[after] == ' ' || element[after] == '\t' ||
                                       element[after] == '\n' || element[after] == '\r'))
            break;
        at = after;
    }
    if (at == std::string_view::npos) return std::nullopt;
    auto close = element.find('>', at);
    // A self-closing tag counts as having no text at all, not as having empty text.
    if (close == std::string_view::npos || element[close - 1] == '/') return std::nullopt;
    auto end = element.find("</" + std::string(name), close);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view inner = element.substr(close + 1, end - close - 1);
    // 9 is the length of the CDATA opening, and 12 adds the 3 of its end. An ampersand in CDATA is
    // a plain character, so xmlText is skipped.
    if (inner.starts_with("<![CDATA[") && inner.ends_with("]]>")) return std::string(inner.substr(9, inner.size() - 12));
    return xmlText(inner);
}

std::string escapeXml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                // Control characters other than tab and line ends cannot appear in XML 1.0.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
                out += c;
        }
    }
    return out;
}

// A line of an M3U file holds no line end.
std::string oneLine(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    return out;
}

}  // namespace

std::optional<PlaylistFormat> playlistFormatOf(std::string_view path) {
    std::string_view name = lastElement(path);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string extension = lowerAscii(name.substr(dot));
    if (extension == ".m3u" || extension == ".m3u8") return PlaylistFormat::m3u;
    if (extension == ".xspf") return PlaylistFormat::xspf;
    return std::nullopt;
}

const std::vector<std::string>& playlistMediaTypes() {
    static const std::vector<std::string> types = {"audio/x-mpegurl", "audio/mpegurl", "application/vnd.apple.mpegurl",
                                                   "application/xspf+xml"};
    return types;
}

Result<PlaylistContents> readPlaylistFile(const std::string& path) {
    auto format = playlistFormatOf(path);
    if (!format) return makeError("read playlist: not a playlist file");
    auto bytes = readFileIfExists(path, maxPlaylistBytes);
    if (!bytes.ok()) return wrapError("read playlist", bytes.error());
    // Here the read succeeded but found no file; the error borrows the system's own wording for
    // that.
    if (!bytes.value()) return makeError("read playlist: " + systemError(ENOENT).message);
    std::string name = validUtf8(withoutExtension(lastElement(path)));
    if (*format == PlaylistFormat::xspf) return parseXspf(*bytes.value(), folderOf(path), std::move(name));
    return parseM3u(*bytes.value(), folderOf(path), std::move(name));
}

// Walks the text by cutting one line at a time off its front. It has no failure result: a line
// that gives no local path only raises the elsewhere count.
PlaylistContents parseM3u(std::string_view text, std::string_view folder, std::string fallbackName) {
    PlaylistContents contents;
    contents.name = std::move(fallbackName);
    // A UTF-8 byte order mark would otherwise sit before the first line's '#' and make a comment
    // look like a path.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty() && contents.paths.size() < maxEntries) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        std::string trimmed = trimSpace(line);
        if (trimmed.empty()) continue;
        if (trimmed.starts_with('#')) {
            if (trimmed.starts_with("#PLAYLIST:")) {
                std::string name = trimSpace(std::string_view(trimmed).substr(10));
                // A later non-empty #PLAYLIST line replaces an earlier one.
                if (!name.empty()) contents.name = validUtf8(name);
            }
            continue;
        }
        if (auto path = localPath(trimmed, folder)) contents.paths.push_back(std::move(*path));
        else ++contents.elsewhere;
    }
    return contents;
}

Result<PlaylistContents> parseXspf(std::string_view text, std::string_view folder, std::string fallbackName) {
    PlaylistContents contents;
    contents.name = std::move(fallbackName);
    auto list = text.find("<trackList");
    if (text.find("<playlist") == std::string_view::npos || list == std::string_view::npos)
        return makeError("read playlist: not an XSPF playlist");
    // The playlist's own title comes before its track list.
    if (auto title = childText(text.substr(0, list), "title")) {
        std::string name = trimSpace(*title);
        if (!name.empty()) contents.name = validUtf8(name);
    }
    std::size_t at = list;
    while (contents.paths.size() < maxEntries) {
        // "<track" alone would also match "<trackList", so the two accepted openings are searched
        // for separately. npos is the largest value, so the minimum is whichever was found, or the
        // nearer of both.
        auto start = text.find("<track>", at);
        auto startWithSpace = text.find("<track ", at);
        start = std::min(start, startWithSpace);
        if (start == std::string_view::npos) break;
        auto end = text.find("</track>", start);
        // An unclosed track fails the whole document, whereas a closed track without a usable
        // location is merely counted as elsewhere.
        if (end == std::string_view::npos) return makeError("read playlist: a track is not closed");
        std::string_view track = text.substr(start, end - start);
        at = end + 8;
        auto location = childText(track, "location");
        std::optional<std::string> path = location ? localPath(trimSpace(*location), folder) : std::nullopt;
        if (path) contents.paths.push_back(std::move(*path));
        else ++contents.elsewhere;
    }
    return contents;
}

std::string writeM3u8(std::string_view name, const std::vector<PlaylistSong>& songs) {
    std::string text = "#EXTM3U\n#PLAYLIST:" + oneLine(name) + "\n";
    for (const auto& song : songs) {
        // Rounded to the nearest second: 215,500 ms gives 216 and 215,499 ms gives 215. An unknown
        // length is written as -1.
        int seconds = song.durationMs > 0 ? (song.durationMs + 500) / 1000 : -1;
        std::string shown = song.artist.empty() ? song.title : song.artist + " - " + song.title;
        text += "#EXTINF:" + std::to_string(seconds) + "," + oneLine(shown) + "\n";
        text += oneLine(song.path) + "\n";
    }
    return text;
}

std::string writeXspf(std::string_view name, const std::vector<PlaylistSong>& songs) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n"
                       "  <title>" + escapeXml(name) + "</title>\n  <trackList>\n";
    for (const auto& song : songs) {
        // The path is made an address first and escaped second, so that an ampersand still in the
        // address comes out as valid XML.
        text += "    <track>\n      <location>" + escapeXml(fileUri(song.path)) + "</location>\n";
        // Empty fields and unknown lengths are left out rather than written as empty elements.
        if (!song.title.empty()) text += "      <title>" + escapeXml(song.title) + "</title>\n";
        if (!song.artist.empty()) text += "      <creator>" + escapeXml(song.artist) + "</creator>\n";
        if (!song.album.empty()) text += "      <album>" + escapeXml(song.album) + "</album>\n";
        if (song.durationMs > 0) text += "      <duration>" + std::to_string(song.durationMs) + "</duration>\n";
        text += "    </track>\n";
    }
    text += "  </trackList>\n</playlist>\n";
    return text;
}

}  // namespace orvina
