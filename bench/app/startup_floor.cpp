// The web engine's own start-up cost on this machine: the app's shell with
// everything of ours left out (no library, no bridge methods, no web
// extension, no start-up work) showing a one-line page from the same scheme.
// Whatever the app's start takes beyond this program's is ours to cut.
//
//     harness/with-display.sh /usr/bin/python3 bench/app/startup_bench.py floor=build/test/bench/startup_floor after=build/test/orvina
//
// It takes the app's `--run-script FILE.js` so that the start-up bench drives
// both the same way, and marks "orvina:home-painted" at the page's first frame
// as the app's home view does. `--page FOLDER` serves that folder's files
// (index.html and what it loads) instead of the one line, to time variants of
// the page (its styles alone, with or without its script) in the same shell.
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "shell/shell.h"
#include "shell/start_trace.h"

int main(int argc, char** argv) {
    using namespace orvina;
    shell::prepareProcess();
    shell::startMark("main");
    shell::Options options;
    options.title = "Orvina";
    options.width = 1190;
    options.height = 800;
    options.background[0] = options.background[1] = options.background[2] = 20;
    options.background[3] = 255;
    options.assets.push_back(
        {"/index.html", "text/html; charset=utf-8",
         "<!doctype html><html style=\"background:#141414;color:#eee\"><title>Orvina</title><p>Orvina</p>"
         "<script>requestAnimationFrame(() => performance.mark(\"orvina:home-painted\"))</script></html>"});
    const char* home = std::getenv("HOME");
    std::string base = std::string(home ? home : "/tmp") + "/.cache/orvina-startup-floor";
    options.dataDirectory = base + "/data";
    options.cacheDirectory = base + "/cache";
    auto read = [](const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    };
    for (int i = 1; i + 1 < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--run-script") {
            options.script.enabled = true;
            options.script.body = read(argv[i + 1]);
        } else if (argument == "--page") {
            options.assets.clear();
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(argv[i + 1], error)) {
                std::string name = entry.path().filename().string();
                std::string type = name.ends_with(".html") ? "text/html; charset=utf-8"
                                   : name.ends_with(".js")  ? "text/javascript; charset=utf-8"
                                   : name.ends_with(".css") ? "text/css; charset=utf-8"
                                                            : "application/json";
                options.assets.push_back({"/" + name, type, read(entry.path())});
            }
        }
    }
    shell::startMark("shell-run");
    auto outcome = shell::run(options);
    if (!outcome.ok()) {
        std::fprintf(stderr, "%s\n", outcome.error().message.c_str());
        return 1;
    }
    return outcome.value() == shell::RunOutcome::scriptFailed ? 1 : 0;
}
