// The catalogue client trusts the certificate authorities of SSL_CERT_FILE
// besides the system's; the web view, which fetches the streams of catalogue
// songs itself, only knows the system's. For a discovery service of the
// listener's own (ORVINA_DISCOVERY_URL) whose certificate comes from such an
// authority, the host verifies the service's certificate the same way the
// catalogue client does and tells the web view to accept exactly that one.
#pragma once

#include <string>

#include "common/base/result.h"

namespace orvina {

struct VerifiedCertificate {
    std::string host;  // as in the URL, without brackets or port
    std::string pem;   // the server's own certificate
};

// Connects to the https URL's host and port, completes a TLS handshake that
// verifies the chain against `authorityFile` and the host name (or address),
// and gives the server's certificate. Bounded by `timeoutSeconds`.
Result<VerifiedCertificate> fetchVerifiedCertificate(const std::string& url, const std::string& authorityFile,
                                                     int timeoutSeconds = 5);

}  // namespace orvina
