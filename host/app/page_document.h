// index.html as served: the host fills in the values that only it knows (the
// service hosts of the content-security policy, the online music settings and
// the loopback audio origin). It is rendered for every load of the page, so a
// reload after the online music settings changed gets a policy that admits
// the new service's streams.
#pragma once

#include <string>
#include <string_view>

#include "common/http/http_message.h"
#include "host/catalogue/online_music.h"

namespace orvina {

struct PageSettings {
    CatalogueService service;
    std::string localMediaBase;  // http://127.0.0.1:port/token (no final "/"); empty: the page's own origin
    std::string rootStyle;       // the root element's style: the colours of the listener's last palette
};

// Replaces the placeholders of index.html:
//   {{csp-media}}    sources admitted for audio besides 'self'
//   {{csp-images}}   sources admitted for pictures besides 'self' and data:
//   {{services}}     JSON (HTML-escaped) read by the page: the online music
//                    settings (servicesForPage), thumbnailHost, localMedia,
//                    onlineCovers (the local path of online cover pictures)
//                    and libraryPieces (the path of the library in pieces)
//   {{root-style}}   the root element's style attribute (HTML-escaped), so
//                    that the first frame has the listener's colours
std::string renderPageDocument(std::string_view html, const PageSettings& settings);

// Whether a request of the page's own origin asks for the document.
bool isPageDocumentRequest(const http::Request& request);

// The rendered document as an answer to GET (or HEAD).
http::Response pageDocumentResponse(const http::Request& request, std::string_view html, const PageSettings& settings);

}  // namespace orvina
