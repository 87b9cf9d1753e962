// The files a later launch hands over: every byte of a path gets through,
// lines that do not decode or are not "open" lines are passed over.
#include <gtest/gtest.h>

#include "shell/instance_handover.h"

namespace orvina::shell {
namespace {

TEST(InstanceHandOver, PathsGetThroughWhole) {
    std::vector<std::string> paths = {"/music/a b.mp3", "/music/line\nend.flac", "/music/\xC3\xA9\t%41.ogg"};
    std::string lines = openLines(paths);
    EXPECT_TRUE(lines.ends_with("\n\n"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4);
    EXPECT_EQ(handedOverPaths(lines), paths);
    EXPECT_EQ(openLines({}), "\n");
    EXPECT_TRUE(handedOverPaths("\n").empty());
}

TEST(InstanceHandOver, OtherLinesArePassedOver) {
    std::string lines = "later addition\nopen https://example.org/x\nopen file:///ok\nopen file://host/x\nopen ";
    EXPECT_EQ(handedOverPaths(lines), (std::vector<std::string>{"/ok"}));
}

}  // namespace
}  // namespace orvina::shell
