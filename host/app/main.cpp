// Process entry: finds the library folder, opens the library, starts the
// loopback audio server and runs the shell with the embedded page until the
// window closes.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/base/worker_pool.h"
#include "floating/actions.h"
#include "floating/gtk/action_route.h"
#include "floating/native_player.h"
#include "floating/player_entries.h"
#include "host/app/app_paths.h"
#include "host/app/desktop.h"
#include "host/app/frontend_assets.h"
#include "host/app/library_pieces.h"
#include "host/app/page_document.h"
#include "host/app/page_look.h"
#include "host/app/process_memory.h"
#include "host/app/run_time_parts.h"
#include "host/app/window_state.h"
#include "host/catalogue/web_trust.h"
#include "host/import/recovery.h"
#include "host/media/audio_server.h"
#include "media_controls/entries.h"
#include "media_controls/gtk/command_route.h"
#include "media_controls/native_controls.h"
#include "shell/shell.h"
#include "shell/start_trace.h"

namespace {

// The start-up failure line: local date and time, then the message.
void logStartFailure(const std::string& message) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    std::fprintf(stderr, "%s %s\n", stamp, message.c_str());
}

std::string mediaTypeOfAsset(const std::string& path) {
    auto ends = [&](const char* suffix) {
        std::string s(suffix);
        return path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
    };
    if (ends(".html")) return "text/html; charset=utf-8";
    if (ends(".css")) return "text/css; charset=utf-8";
    if (ends(".js") || ends(".mjs")) return "text/javascript; charset=utf-8";
    if (ends(".json")) return "application/json";
    if (ends(".svg")) return "image/svg+xml";
    return "application/octet-stream";
}

// A service of the listener's own (ORVINA_DISCOVERY_URL, ORVINA_AUDIUS_API_URL
// or a discovery service chosen in Settings) may use a certificate from an
// authority in SSL_CERT_FILE; once the host has verified it against that
// file, the web view may stream from it too.
void trustListenerServices(orvina::shell::Context* context, const orvina::CatalogueService& service) {
    const char* authorities = std::getenv("SSL_CERT_FILE");
    if (!context || !authorities || !*authorities) return;
    std::string file = authorities;
    for (const auto& url : orvina::listenerServiceAddresses(service)) {
        // Without a thread the web view simply does not trust that service.
        (void)orvina::startDetachedThread([context, url, file] {
            auto certificate = orvina::fetchVerifiedCertificate(url, file);
            if (certificate.ok()) context->trustCertificate(certificate.value().host, certificate.value().pem);
        });
    }
}

// The library thread's work: opens the library, cleans up after a crash and
// lets the callers waiting for it go on, then prepares what the page and the
// first import ask for soon after.
void openOnLibraryThread(orvina::Desktop& desktop) {
    using namespace orvina;
    auto opened = openLibrary(desktop.libraryRoot);
    if (!opened.ok()) {
        // The start fails as it did when the library opened before the
        // window: the line on stderr and status 1. The window may be shown
        // and the page loading by now; nothing of them is worth keeping (the
        // page has had no library), and the web engine's processes end when
        // their connection closes. Ending here, rather than asking the main
        // loop to wind down, cannot hang behind a page or a dialog. Callers
        // already waiting hear the error first.
        logStartFailure(opened.error().message);
        desktop.libraryOpened(opened.error());
        std::_Exit(1);
    }
    shell::startMark("library-opened");
    // A crash may have left temporary files and files never listed; this
    // process holds the library's lock, so it alone may touch them.
    desktop.libraryOpened(std::move(opened), [](LibraryFolder& library) { (void)recoverLibrary(library); });
    // The first import's fold then writes only its new records. The library
    // lives as long as the process.
    auto library = desktop.library();
    prepareIndexHead(*library.value()->folder);
}

// What `orvina --help` prints; the man page (packaging/orvina.1) says the same at more length.
constexpr const char* kHelp = R"(Usage: orvina [OPTION]...
Play the music on this computer and from the online catalogue.

Options:
  --inspector           let the page's web inspector open (right-click, Inspect Element)
  --run-script FILE.js  run FILE.js in the page once it has loaded, print its result
                        as one line of JSON and quit (for tests and automation)
  --pick PATH           with --run-script: answer the first open dialog with PATH
                        (may be given more than once)
  -h, --help            print this help and quit
  --version             print the version and quit

Environment:
  ORVINA_DISCOVERY_URL   the catalogue's discovery service for this run (https:// only)
  ORVINA_AUDIUS_API_URL  another Audius API for this run (https:// only)
  SSL_CERT_FILE          certificate authorities for the catalogue and artwork requests
  XDG_CONFIG_HOME, XDG_STATE_HOME, XDG_DATA_HOME, XDG_CACHE_HOME
                         where the files below are kept
  ORVINA_TAG_READER      the tag-reading helper to start instead of the installed one
  ORVINA_START_TRACE     print the start's timing marks on standard error

Files:
  $XDG_CONFIG_HOME/Orvina Music (else ~/.config/Orvina Music)
      the library: library.json (the songs), library.journal (while an import
      runs), the audio files and their covers, the Artwork cache,
      details.sqlite (song details and listening statistics) and
      online-music.json (the online music setting)
  $XDG_STATE_HOME/orvina (else ~/.local/state/orvina)
      window.json (the window's size) and look.json (the last palette's colours)
  $XDG_DATA_HOME/orvina/web, $XDG_CACHE_HOME/orvina/web
      the page's records (settings, playlists, the queue) and the web cache

One Orvina runs per library: starting it again brings the running window forward.
)";

struct Arguments {
    bool help = false;
    bool version = false;
    bool runScript = false;
    std::string scriptPath;
    std::vector<std::string> picks;
    bool inspector = false;
    std::string error;
};

Arguments parseArguments(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--run-script" && i + 1 < argc) {
            arguments.runScript = true;
            arguments.scriptPath = argv[++i];
        } else if (argument == "--pick" && i + 1 < argc) {
            arguments.picks.push_back(argv[++i]);
        } else if (argument == "--inspector") {
            arguments.inspector = true;
        } else if (argument == "--help" || argument == "-h") {
            arguments.help = true;
        } else if (argument == "--version") {
            arguments.version = true;
        } else {
            arguments.error = "unknown argument " + argument;
        }
    }
    // Picks answer dialogs only in script mode; a normal launch never accepts them.
    if (!arguments.picks.empty() && !arguments.runScript) arguments.error = "--pick needs --run-script";
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace orvina;
    tuneProcessMemory();
    shell::prepareProcess();
    shell::startMark("main");
    Arguments arguments = parseArguments(argc, argv);
    if (!arguments.error.empty()) {
        std::fprintf(stderr,
                     "orvina: %s\nusage: orvina [--inspector] [--run-script FILE.js [--pick PATH]...]\n"
                     "Try 'orvina --help' for more.\n",
                     arguments.error.c_str());
        return 2;
    }
    // Both answer before anything opens a library or a display.
    if (arguments.help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (arguments.version) {
        std::printf("Orvina %s\n", ORVINA_VERSION);
        return 0;
    }
    // A part missing from beside the binary is said once; the app still starts.
    if (std::string missing = missingPartsLine(ORVINA_WEB_EXTENSION_FILE); !missing.empty())
        std::fprintf(stderr, "%s\n", missing.c_str());

    ServiceEnvironment environment = readServiceEnvironment();
    if (auto checked = checkServiceEnvironment(environment); !checked.ok()) {
        logStartFailure(checked.error().message);
        return 1;
    }

    auto root = libraryFolder();
    if (!root.ok()) {
        logStartFailure(root.error().message);
        return 1;
    }
    // The library opens once this process holds its single-instance lock
    // (below, where the shell claims it); nothing of it is read before.
    Desktop& desktop = *new Desktop(root.value(), std::move(environment));  // one per process, never released

    // The portable and platform halves of the floating player and of the
    // media controls meet only through the plain entries, connected here.
    registerFloatingPlayer({orvinaNotch, orvinaFocusNotch});
    media_controls::registerEntries({orvinaMediaControls, orvinaMediaPlayback, orvinaSongNotifications});
    floating::registerActionEntry(orvinaNotchAction);
    floating::registerSettingsEntry(orvinaFloatingPlayerSettings);
    media_controls::registerMediaCommandEntry(orvinaMediaCommand);

    auto audio = startAudioServer([&desktop](const http::Request& request) { return desktop.serveMedia(request); });
    if (!audio.ok()) {
        logStartFailure(audio.error().message);
        return 1;
    }

    shell::Options options;
    options.title = "Orvina";
    options.width = 1190;
    options.height = 800;
    options.minWidth = 400;
    options.minHeight = 480;
    // The window and the page's first frame take the colours of the palette
    // the listener last used; the default palette's before any was reported.
    desktop.pageLook = std::make_shared<SavedPageLook>(pageLookFile());
    auto background = pageLookBackground(desktop.pageLook->current()).value_or(std::array<std::uint8_t, 3>{20, 20, 20});
    for (std::size_t channel = 0; channel < 3; ++channel) options.background[channel] = background[channel];
    options.background[3] = 255;

    // The document is rendered at each load with the online music settings
    // then in force; every other file is served as built.
    std::string pageHtml;
    for (const auto& file : frontendFiles()) {
        std::string path(file.path);
        if (path == "/index.html") {
            pageHtml = std::string(file.bytes);
            continue;
        }
        options.assets.push_back({path, mediaTypeOfAsset(path), std::string(file.bytes)});
    }
    std::string localMedia = audio.value().baseUrl;
    options.fallback = [&desktop, pageHtml, localMedia](const http::Request& request) {
        if (isPageDocumentRequest(request))
            return pageDocumentResponse(
                request, pageHtml,
                PageSettings{*desktop.onlineMusic.current(), localMedia, pageLookStyle(desktop.pageLook->current())});
        if (isLibraryPiecesRequest(request))
            return libraryPiecesResponse(request, [&desktop]() -> Result<const LibraryFolder*> {
                auto library = desktop.library();
                if (!library.ok()) return library.error();
                return static_cast<const LibraryFolder*>(library.value()->folder.get());
            });
        return desktop.serveMedia(request);
    };
    options.singleInstance.applicationId = ORVINA_APPLICATION_ID;
    options.singleInstance.scope = desktop.libraryRoot;
    options.singleInstance.onSecondInstance = [&desktop]() {
        if (auto* context = desktop.ctx.load()) {
            context->unminimiseWindow();
            context->showWindow();
        }
    };
    options.onStartup = [&desktop](shell::Context* context) {
        desktop.ctx.store(context);
        publishActionContext(context);
        desktop.onlineMusicChanged = [context](const CatalogueService& service) {
            trustListenerServices(context, service);
        };
        trustListenerServices(context, *desktop.onlineMusic.current());
    };
    // Only the process that holds the library's lock opens it: a second
    // launch hands over to the running window without reading the library.
    // The open, the crash clean-up and the encoding of the page's first
    // Library() answer run on a thread of their own while GTK, the window,
    // the web view and the page start; whatever needs the library waits for
    // the open there (Desktop::library()).
    options.onInstanceClaimed = [&desktop]() {
        auto open = [&desktop] { openOnLibraryThread(desktop); };
        // Without a thread the library opens here, before the window, as it once did.
        if (!startDetachedThread(open).ok()) open();
    };
    options.onDrop = [&desktop](shell::Drop drop) { desktop.importDropped(drop); };
    options.methods = releasingAfterEachCall(boundMethods(desktop));
    // Saved on the main thread: a small file, written only once a resize has settled.
    std::string windowFile = windowStateFile();
    if (auto saved = readWindowState(windowFile); saved.ok()) options.restoredWindow = saved.value();
    options.onWindowChanged = [windowFile](const shell::WindowGeometry& geometry) {
        (void)saveWindowState(windowFile, geometry);
    };
    options.inspector = arguments.inspector;
    options.dataDirectory = webDataFolder();
    options.cacheDirectory = webCacheFolder();
    options.webExtensionsDirectory = webExtensionsFolder();

    if (arguments.runScript) {
        std::ifstream file(arguments.scriptPath);
        if (!file) {
            std::fprintf(stderr, "orvina: cannot read %s\n", arguments.scriptPath.c_str());
            return 2;
        }
        std::stringstream text;
        text << file.rdbuf();
        options.script.enabled = true;
        options.script.body = text.str();
        options.script.picks = arguments.picks;
    }

    shell::startMark("shell-run");
    auto outcome = shell::run(options);
    if (!outcome.ok()) {
        logStartFailure(outcome.error().message);
        return 1;
    }
    if (outcome.value() != shell::RunOutcome::handedOver) {
        // The window may close before the library has opened (a short
        // script): the process ends only once the open has, so that it never
        // exits in the middle of it, nor with status 0 when it failed (the
        // library thread has said why and ends the process itself).
        if (!desktop.library().ok()) return 1;
    }
    switch (outcome.value()) {
        case shell::RunOutcome::scriptFailed: return 1;
        case shell::RunOutcome::handedOver:
            // The running window was brought forward; a script cannot run in it.
            if (arguments.runScript) {
                std::fprintf(stderr, "orvina: the library %s is already open in another Orvina; the script was not run\n",
                             desktop.libraryRoot.c_str());
                return 1;
            }
            return 0;
        default: return 0;
    }
}
