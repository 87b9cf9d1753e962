// Process entry: finds the library folder, opens the library, starts the
// loopback audio server and runs the shell with the embedded page until the
// window closes.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/base/file_uri.h"
#include "common/base/worker_pool.h"
#include "common/http/http_client.h"
#include "floating/actions.h"
#include "floating/gtk/action_route.h"
#include "floating/native_player.h"
#include "floating/player_entries.h"
#include "host/app/app_paths.h"
#include "host/app/desktop.h"
#include "host/app/frontend_assets.h"
#include "host/app/library_pieces.h"
#include "host/app/open_arguments.h"
#include "host/app/open_file_limit.h"
#include "host/app/page_document.h"
#include "host/app/page_look.h"
#include "host/app/process_memory.h"
#include "host/app/run_time_parts.h"
#include "host/app/window_state.h"
#include "host/catalogue/web_trust.h"
#include "host/import/library_rebuild.h"
#include "host/import/recovery.h"
#include "host/library/media_types.h"
#include "host/playlists/playlist_files.h"
#include "host/media/audio_server.h"
#include "media_controls/entries.h"
#include "media_controls/gtk/command_route.h"
#include "media_controls/media_command.h"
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

// The desktop that the media controls' OpenUri reaches, once it exists.
std::atomic<orvina::Desktop*> openingDesktop{nullptr};

void openUri(const char* uri) {
    auto* desktop = openingDesktop.load();
    if (!desktop || !uri) return;
    if (auto path = orvina::pathOfFileUri(uri)) desktop->openHandedOver({*path});
}

// The folder the command was run in, for relative paths; "/" when it is gone.
std::string currentFolder() {
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string("/");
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
// The checks run on a pool that main joins before the process ends, so that
// none is inside OpenSSL as its clean-up at exit runs.
void trustListenerServices(orvina::WorkerPool& checks, orvina::shell::Context* context,
                           const orvina::CatalogueService& service) {
    const char* authorities = std::getenv("SSL_CERT_FILE");
    if (!context || !authorities || !*authorities) return;
    std::string file = authorities;
    for (const auto& url : orvina::listenerServiceAddresses(service)) {
        // Without a thread the web view simply does not trust that service.
        (void)checks.submit([context, url, file] {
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
    // A damaged index is set aside and the list rebuilt from the files; only
    // a library folder that cannot be used ends the start.
    auto opened = openLibraryOrRebuild(desktop.libraryRoot);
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
    desktop.libraryOpened(
        std::move(opened.value().folder), [](LibraryFolder& library) { (void)recoverLibrary(library); },
        opened.value().rebuild);
    // The first import's fold then writes only its new records. The library
    // lives as long as the process.
    auto library = desktop.library();
    prepareIndexHead(*library.value()->folder);
}

// What `orvina --help` prints; the man page (packaging/orvina.1) says the same at more length.
constexpr const char* kHelp = R"(Usage: orvina [OPTION]... [FILE|URI]...
Play the music on this computer and from the online catalogue.

Files, folders and playlists (.m3u, .m3u8, .xspf) given by path or as file://
addresses are imported when new and played in the order given; an Orvina
already running for the library is handed them.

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
      runs), library.lock (held by the Orvina that has it open), the audio
      files and their covers, the Artwork cache, details.sqlite (song details,
      your edits of them and listening statistics) with its daily copies
      details.sqlite.backup-*, online-music.json (the online music setting),
      audius-api-key.json (your own Audius API key, when one is saved),
      music-folders.json (the music folders kept in sync) and
      music-folders.state (what was found in them)
  $XDG_STATE_HOME/orvina (else ~/.local/state/orvina)
      window.json (the window's size) and look.json (the last palette's colours)
  $XDG_DATA_HOME/orvina/web, $XDG_CACHE_HOME/orvina/web
      the page's records (settings, playlists, the queue) and the web cache

One Orvina runs per library, whatever path names it: starting it again brings
the running window forward and hands it the files given.
)";

struct Arguments {
    bool help = false;
    bool version = false;
    bool runScript = false;
    std::string scriptPath;
    std::vector<std::string> picks;
    bool inspector = false;
    std::vector<std::string> open;  // files and addresses to open, as given
    std::string error;
};

Arguments parseArguments(int argc, char** argv) {
    Arguments arguments;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (optionsEnded || (!argument.starts_with('-') && !argument.empty())) {
            arguments.open.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--run-script" && i + 1 < argc) {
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
    prepareHttpsForProcess();
    tuneProcessMemory();
    // Without it the process simply keeps the limit it was given.
    (void)raiseOpenFileLimit();
    shell::prepareProcess();
    shell::startMark("main");
    Arguments arguments = parseArguments(argc, argv);
    if (!arguments.error.empty()) {
        std::fprintf(stderr,
                     "orvina: %s\nusage: orvina [--inspector] [--run-script FILE.js [--pick PATH]...] [FILE|URI]...\n"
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
    registerFloatingPlayer({orvinaNotch, orvinaFocusNotch, orvinaNotchPageDialog, orvinaFloatingPlayerFloats});
    media_controls::registerEntries(
        {orvinaMediaControls, orvinaMediaPlayback, orvinaSongNotifications, orvinaMediaSongDetails});
    // The media controls' Quit closes the window as its close button does.
    media_controls::setQuitHook([&desktop] {
        if (auto* context = desktop.ctx.load()) context->closeWindow();
    });
    floating::registerActionEntry(orvinaNotchAction);
    floating::registerSettingsEntry(orvinaFloatingPlayerSettings);
    media_controls::registerMediaCommandEntry(orvinaMediaCommand);
    // The media controls' OpenUri opens a file as `orvina FILE` does.
    openingDesktop.store(&desktop);
    media_controls::registerOpenUriEntry(openUri);
    std::vector<std::string> openable = libraryMediaTypes();
    for (const auto& type : playlistMediaTypes()) openable.push_back(type);
    media_controls::setOpenableMediaTypes(std::move(openable));

    // Declared before everything whose work it runs, so that it is joined after them.
    WorkerPool certificateChecks("certificate checks", {2, 16});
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
    options.preferDark = !desktop.pageLook->current().light;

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
    desktop.localMediaBase = localMedia;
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
    // What this launch was asked to open: handed to the running Orvina when
    // there is one, else kept until the page asks for it.
    OpenArguments opening = openArguments(arguments.open, currentFolder());
    for (const auto& refusal : opening.refused) std::fprintf(stderr, "orvina: %s\n", refusal.c_str());
    options.singleInstance.openPaths = opening.paths;
    desktop.openHandedOver(opening.paths);
    options.singleInstance.onOpen = [&desktop](std::vector<std::string> paths) {
        desktop.openHandedOver(std::move(paths));
    };
    options.onStartup = [&desktop, &certificateChecks](shell::Context* context) {
        desktop.ctx.store(context);
        desktop.startPlayer();
        publishActionContext(context);
        desktop.onlineMusicChanged = [context, &certificateChecks](const CatalogueService& service) {
            trustListenerServices(certificateChecks, context, service);
        };
        trustListenerServices(certificateChecks, context, *desktop.onlineMusic.current());
    };
    // Transfers, imports and cover fetches end as soon as the window has gone.
    options.onStopping = [&desktop] { desktop.stopWork(); };
    // Only the process that holds the library's lock opens it: a second
    // launch hands over to the running window without reading the library.
    // The open, the crash clean-up and the encoding of the page's first
    // Library() answer run on a thread of their own while GTK, the window,
    // the web view and the page start; whatever needs the library waits for
    // the open there (Desktop::library()).
    bool libraryOpening = false;  // main thread only
    options.onInstanceClaimed = [&desktop, &libraryOpening]() {
        libraryOpening = true;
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
    // The shell's workers have ended. Then, before main returns and the
    // process's clean-up at exit runs, whatever else may still run stops:
    // the audio server (its requests read the library), then the desktop's
    // own work (an import on a drop's thread, the details worker, which
    // closes the database).
    audio.value().running.reset();
    if (libraryOpening) {
        // The window may close before the library has opened (a short
        // script): the process ends only once the open has, so that it never
        // exits in the middle of it, nor with status 0 when it failed (the
        // library thread has said why and ends the process itself).
        if (!desktop.library().ok()) return 1;
        desktop.close();
    }
    if (!outcome.ok()) {
        logStartFailure(outcome.error().message);
        return 1;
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
