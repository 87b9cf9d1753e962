// The one object bound for the page. Its capitalised methods are the page's
// whole native interface; each is implemented in the file of its area
// (library_store.cpp, import.cpp, media_serving.cpp, catalogue.cpp,
// floating/presentation_desktop.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "floating/presentation.h"
#include "host/result.h"
#include "host/track.h"
#include "shell/http_message.h"
#include "shell/shell.h"

namespace orvina {

struct ImportResult {
    int Added = 0;      // "added"
    int Duplicate = 0;  // "duplicate"
    int Failed = 0;     // "failed"
};
void to_json(nlohmann::json& out, const ImportResult& result);

struct CatalogueTrack;  // host/catalogue.h
class CatalogueClient;  // host/catalogue.h
class ArtworkClient;    // floating/artwork.h
class CancelToken;      // host/cancel_token.h

struct Desktop {
    std::atomic<shell::Context*> ctx{nullptr};
    std::string root;
    std::shared_mutex mu;
    std::mutex importMu;
    std::vector<Track> tracks;
    notchPresentation notch;

    // Shared HTTP clients, made on first use (catalogue.cpp, artwork.cpp).
    std::shared_ptr<CatalogueClient> catalogueClient;
    std::shared_ptr<ArtworkClient> artworkClient;
    std::once_flag clientsOnce;

    // Library store (library_store.cpp). find and save expect `mu` held by the caller.
    std::vector<Track> Library();
    Result<void> Remove(const std::string& id);
    int find(const std::string& id) const;
    Result<void> save(const std::vector<Track>& list);

    // Audio import (import.cpp).
    Result<ImportResult> Import();
    Result<bool> importFile(const std::string& path);

    // Media serving (media_serving.cpp): the fallback request handler.
    http::Response serveMedia(const http::Request& request);

    // Online catalogue (catalogue.cpp). A null result reaches the page as null.
    Result<nlohmann::json> SearchCatalogue(const std::string& query);
    Result<nlohmann::json> HomeCatalogue();
    Result<nlohmann::json> RelatedCatalogue(const std::string& id);

    // Floating player (floating/presentation_desktop.cpp, floating/artwork.cpp).
    void DisplayNotch(bool enabled, const std::string& edge, const std::string& id, const std::string& title,
                      const std::string& artist, bool playing);
    void DisplayNotchWithArtwork(bool enabled, const std::string& edge, const std::string& id,
                                 const std::string& title, const std::string& artist, bool playing,
                                 const std::string& artwork);
    void FocusFloatingPlayer();
    void displayNotch(bool enabled, const std::string& edge, const std::string& id, const std::string& title,
                      const std::string& artist, bool playing, const std::string& artwork);
    std::string notchArtwork(const std::shared_ptr<CancelToken>& context, const std::string& address);
};

// Opens (creating if needed) the library folder and reads library.json.
Result<std::unique_ptr<Desktop>> openLibrary(const std::string& root);

// The process-wide published desktop: set once by the startup callback, read
// by the floating panel's action entry. Null until then.
void publishDesktop(Desktop* desktop);
Desktop* publishedDesktop();

// The bound methods of the table, in order.
std::vector<shell::BoundMethod> boundMethods(Desktop& desktop);

}  // namespace orvina
