// What a dropped "text/uri-list" becomes: local paths for file: addresses of
// this machine, and a refusal, importing nothing, as soon as any address is
// something else.
#include <gtest/gtest.h>
#include <glib.h>

#include "shell/gtk/drop_target.h"

namespace orvina::shell {
namespace {

TEST(ShellDrop, OnlyLocalFilesAreTaken) {
    const std::string host = g_get_host_name();
    struct Case {
        const char* name;
        std::vector<std::string> uris;
        std::vector<std::string> paths;  // empty: refused
    };
    const std::vector<Case> cases = {
        {"files and folders", {"file:///music/a.mp3", "file:///music/Album%20One"}, {"/music/a.mp3", "/music/Album One"}},
        {"localhost", {"file://localhost/music/a.mp3"}, {"/music/a.mp3"}},
        {"this machine by name", {"file://" + host + "/music/a.mp3"}, {"/music/a.mp3"}},
        {"escaped bytes", {"file:///music/caf%C3%A9%23.flac"}, {"/music/caf\xC3\xA9#.flac"}},
        {"another machine", {"file://elsewhere.invalid/music/a.mp3"}, {}},
        {"a web address", {"https://example.invalid/a.mp3"}, {}},
        {"one web address among files", {"file:///music/a.mp3", "http://example.invalid/b.mp3"}, {}},
        {"not an address", {"/music/a.mp3"}, {}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        Drop drop = dropFromUris(c.uris);
        EXPECT_EQ(drop.paths, c.paths) << c.name;
        EXPECT_EQ(drop.refused, c.paths.empty()) << c.name;
    }
}

}  // namespace
}  // namespace orvina::shell
