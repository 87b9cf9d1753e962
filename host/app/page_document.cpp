/*
 * Fills the placeholders of the page's HTML with the current settings and wraps the result as an
 * HTTP answer. Two source lists are joined with spaces for the content policy, and the values the
 * page itself reads go in as JSON. Nothing is kept between calls, so each answer reflects the
 * settings passed to it.
 */
#include "host/app/page_document.h"

#include "host/app/library_pieces.h"

#include <nlohmann/json.hpp>

#include "common/http/service_settings.h"
#include "host/media/online_covers.h"

namespace orvina {

namespace {

// The search resumes after the inserted text, so a replacement that contains the placeholder is
// not expanded again and the loop ends. The placeholder must not be empty, as an empty one matches
// everywhere.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Works character by character, so the ampersand of an entity just written is not escaped again:
// a"b becomes a&quot;b. Single quotes pass through, so the result belongs in a double-quoted
// attribute.
std::string escapeAttribute(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string renderPageDocument(std::string_view html, const PageSettings& settings) {
    // Built by appending pieces: GCC 12 warns (-Wrestrict, falsely) about
    // `"literal" + std::string(...)` once it is inlined at -O3.
    std::string media;
    // The policy takes what originOf gives for the base, while the JSON below hands the page the
    // whole base.
    if (!settings.localMediaBase.empty()) media += services::originOf(settings.localMediaBase);
    for (const auto& source : streamSources(settings.service)) {
        if (!media.empty()) media += ' ';
        media += source;
    }

    std::string images;
    for (auto host : services::imageHosts) {
        if (!images.empty()) images += ' ';
        images += "https://";
        images += host;
    }
    for (auto domain : services::audiusDomains) {
        images += " https://*.";
        images += domain;
    }
    if (!settings.localMediaBase.empty()) {
        images += ' ';
        images += services::originOf(settings.localMediaBase);
    }

    nlohmann::json page = servicesForPage(settings.service);
    page["thumbnailHost"] = std::string(services::thumbnailHost);
    page["localMedia"] = settings.localMediaBase;
    page["onlineCovers"] = std::string(onlineCoverPath);
    page["libraryPieces"] = std::string(libraryPiecesPath);

    std::string out(html);
    replaceAll(out, "{{csp-media}}", media);
    replaceAll(out, "{{csp-images}}", images);
    replaceAll(out, "{{services}}", escapeAttribute(page.dump()));
    replaceAll(out, "{{root-style}}", escapeAttribute(settings.rootStyle));
    return out;
}

bool isPageDocumentRequest(const http::Request& request) {
    return request.path == "/" || request.path == "/index.html";
}

http::Response pageDocumentResponse(const http::Request& request, std::string_view html, const PageSettings& settings) {
    if (request.method != "GET" && request.method != "HEAD") return http::notFoundResponse();
    std::string document = renderPageDocument(html, settings);
    http::Response response;
    response.headers.set("Content-Type", "text/html; charset=utf-8");
    response.headers.set("Cache-Control", "no-cache");
    response.headers.set("X-Content-Type-Options", "nosniff");
    // Measured before the text is moved into the body. HEAD keeps this length and gets no body.
    response.contentLength = static_cast<std::int64_t>(document.size());
    if (request.method == "GET") response.body = http::memoryBody(std::move(document));
    return response;
}

}  // namespace orvina
