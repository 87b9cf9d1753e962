/*
 * Makes the desktop's two shared HTTP clients once, however many threads ask, and keeps a client
 * that is already set.
 */
#include "floating/artwork.h"
#include "host/catalogue.h"
#include "host/desktop.h"

namespace orvina {

void ensureHttpClients(Desktop& desktop) {
    std::call_once(desktop.clientsOnce, [&desktop] {
        if (!desktop.catalogueClient) desktop.catalogueClient = std::make_shared<CatalogueClient>();
        if (!desktop.artworkClient) desktop.artworkClient = std::make_shared<ArtworkClient>();
    });
}

}  // namespace orvina
