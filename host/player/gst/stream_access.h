// Online songs: their address followed through its redirects by the host's
// own HTTPS client, each hop checked against the page's media policy, and
// the final address handed to GStreamer's HTTP source with redirects off,
// so that a stream plays only from where the policy allows. The source
// trusts the authorities of SSL_CERT_FILE when it is set, as the host's
// other requests do.
#pragma once

#include <string>

#include <gst/gst.h>

#include "common/http/http_client.h"
#include "host/player/player_source.h"

namespace orvina::player {

struct ResolvedStream {
    std::string address;  // where the redirects led; empty on failure
    bool refused = false;  // a hop went where the policy does not allow
    std::string error;     // why it cannot play, when it cannot
};

// Asks for the first byte of `address` (a GET that stops there) and follows
// its redirects, every one HTTPS and admitted by `policy`. Blocks for the
// network: never on the main thread.
ResolvedStream resolveStream(const std::string& address, const StreamPolicy& policy, HttpClientOptions options = {});

// For playbin3's "source-setup": an HTTP source gets the certificate
// authorities, no redirects of its own and Orvina's name. Other sources are
// left as they are.
void setUpStreamSource(GstElement* source);

}  // namespace orvina::player
