// index.html as the host serves it at each load: the media policy of the
// services in force and the settings the page reads.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "host/app/page_document.h"

namespace orvina {
namespace {

// A cut-down index.html holding the placeholders that these tests read back; what surrounds them
// gives between() its fixed start and end marks.
const char* const html =
    R"(<meta http-equiv="Content-Security-Policy" content="media-src 'self' {{csp-media}}; img-src 'self' data: {{csp-images}}">)"
    R"(<meta name="orvina-services" content="{{services}}">)";

// Gives an empty string when the start mark is missing. When the end mark is missing, find returns
// npos, and the count is then so large that substr runs to the end of the text.
std::string between(const std::string& text, const std::string& start, const std::string& end) {
    auto from = text.find(start);
    if (from == std::string::npos) return {};
    from += start.size();
    return text.substr(from, text.find(end, from) - from);
}

nlohmann::json servicesOf(const std::string& document) {
    // The attribute can be cut at the first quote followed by a bracket because the renderer
    // escapes both characters inside the value.
    std::string attribute = between(document, R"(name="orvina-services" content=")", "\">");
    // The ampersand comes last: undone first, an escaped "&amp;lt;" would become "&lt;" and then
    // wrongly "<".
    for (auto [escaped, plain] : {std::pair{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
        // The search goes on one past the replacement, so an ampersand just written is not read
        // again as the start of another escape: "&amp;amp;" ends as "&amp;".
        for (auto at = attribute.find(escaped); at != std::string::npos; at = attribute.find(escaped, at + 1))
            attribute.replace(at, std::string(escaped).size(), plain);
    }
    // A missing attribute arrives here as an empty string, which makes parse throw and so fails
    // the test.
    return nlohmann::json::parse(attribute);
}

TEST(PageDocument, ThePolicyAdmitsTheStreamsOfTheServicesInForce) {
    PageSettings audius{effectiveService({}, {}), "http://127.0.0.1:4000/token", ""};
    std::string document = renderPageDocument(html, audius);
    std::string media = between(document, "media-src 'self' ", ";");
    // The policy takes the origin of the local media address and drops its "/token" path, while
    // the settings checked below keep the whole address.
    EXPECT_EQ(media, "http://127.0.0.1:4000 https:");
    EXPECT_EQ(between(document, "img-src 'self' data: ", "\"").find("127.0.0.1:4000") != std::string::npos, true);
    nlohmann::json services = servicesOf(document);
    EXPECT_EQ(services["provider"], "audius");
    EXPECT_EQ(services["discoveryBase"], "");
    EXPECT_EQ(services["audiusApiBase"], "https://api.audius.co");
    EXPECT_EQ(services["localMedia"], "http://127.0.0.1:4000/token");
    EXPECT_EQ(services["onlineCovers"], "/online/cover/");
    EXPECT_EQ(services["libraryPieces"], "/library/columns");

    // The saved address holds a quote, both angle brackets and an ampersand, one for each escape
    // that servicesOf undoes. Its policy entry must still be the bare origin, without path or
    // query.
    OnlineMusicChoice saved{CatalogueProvider::discovery, "https://mine.test/d/?\"<x>&/"};
    // With an empty local media address the policy gets no entry for it, and the service's origin
    // comes first.
    std::string own = renderPageDocument(html, PageSettings{effectiveService({}, saved), "", ""});
    EXPECT_EQ(between(own, "media-src 'self' ", ";"), "https://mine.test https:");
    nlohmann::json ownServices = servicesOf(own);
    EXPECT_EQ(ownServices["provider"], "discovery");
    EXPECT_EQ(ownServices["source"], "settings");
    EXPECT_EQ(ownServices["discoveryBase"], "https://mine.test/d/?\"<x>&/") << "quotes and brackets survive escaping";
}

TEST(PageDocument, IsAnsweredToGetAndHeadOnly) {
    PageSettings settings{effectiveService({}, {}), "", ""};
    http::Request request;
    request.method = "GET";
    request.path = "/";
    EXPECT_TRUE(isPageDocumentRequest(request));
    auto got = pageDocumentResponse(request, html, settings);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(*got.headers.get("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(*got.headers.get("Cache-Control"), "no-cache");
    ASSERT_NE(got.body, nullptr);
    EXPECT_EQ(http::drainBody(*got.body), renderPageDocument(html, settings));

    request.method = "HEAD";
    auto head = pageDocumentResponse(request, html, settings);
    // HEAD has no body, yet announces the length that GET would send, so the page is rendered for
    // its size all the same.
    EXPECT_EQ(head.body, nullptr);
    EXPECT_EQ(head.contentLength, static_cast<std::int64_t>(renderPageDocument(html, settings).size()));
    request.method = "POST";
    // Another method on the page's own path is answered 404, even though the path is the right
    // one.
    EXPECT_EQ(pageDocumentResponse(request, html, settings).status, 404);
    request.path = "/local/track/x";
    EXPECT_FALSE(isPageDocumentRequest(request));
}

}  // namespace
}  // namespace orvina
