#include "host/app/page_document.h"

#include <nlohmann/json.hpp>

#include "host/http/service_settings.h"

namespace orvina {

namespace {

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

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
    std::string media = services::originOf(settings.discoveryBase);
    if (!settings.localMediaBase.empty()) {
        media += ' ';
        media += services::originOf(settings.localMediaBase);
    }
    for (auto domain : services::audiusDomains) {
        media += " https://*.";
        media += domain;
    }
    media += " https://*.";
    media += services::objectStorageDomain;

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

    nlohmann::json page = {{"discoveryBase", settings.discoveryBase},
                           {"audiusApiHost", std::string(services::audiusApiHost)},
                           {"thumbnailHost", std::string(services::thumbnailHost)},
                           {"localMedia", settings.localMediaBase}};

    std::string out(html);
    replaceAll(out, "{{csp-media}}", media);
    replaceAll(out, "{{csp-images}}", images);
    replaceAll(out, "{{services}}", escapeAttribute(page.dump()));
    return out;
}

}  // namespace orvina
