// index.html as served: the host fills in the values that only it knows (the
// service hosts of the content-security policy and the loopback audio origin).
#pragma once

#include <string>
#include <string_view>

namespace orvina {

struct PageSettings {
    std::string discoveryBase;  // https://host/tessary/api/discovery/
    std::string localMediaBase; // http://127.0.0.1:port/token (no final "/"); empty: the page's own origin
};

// Replaces the placeholders of index.html:
//   {{csp-media}}    sources admitted for audio besides 'self'
//   {{csp-images}}   sources admitted for pictures besides 'self' and data:
//   {{services}}     JSON (HTML-escaped) read by the page: discoveryBase, audiusApiHost,
//                    thumbnailHost, localMedia
std::string renderPageDocument(std::string_view html, const PageSettings& settings);

}  // namespace orvina
