// What a later launch tells the running instance: every byte of a path gets
// through, lines that do not decode or are not "open" lines are passed over.
#include <gtest/gtest.h>

#include "shell/instance_handover.h"

namespace orvina::shell {
namespace {

TEST(InstanceHandOver, PathsGetThroughWhole) {
    std::vector<std::string> paths = {"/music/a b.mp3", "/music/line\nend.flac", "/music/\xC3\xA9\t%41.ogg"};
    std::string message = handOverMessage(paths);
    EXPECT_TRUE(message.starts_with("activate\n"));
    EXPECT_TRUE(asksToActivate(message));
    EXPECT_EQ(handedOverPaths(message), paths);
    EXPECT_EQ(handOverMessage({}), "activate\n");
    EXPECT_TRUE(handedOverPaths("activate\n").empty());
}

TEST(InstanceHandOver, OtherLinesArePassedOver) {
    EXPECT_FALSE(asksToActivate("open file:///x\n"));
    std::string message = "activate\ntoken abc\nopen https://example.org/x\nopen file:///ok\nopen file://host/x\nopen ";
    EXPECT_EQ(handedOverPaths(message), (std::vector<std::string>{"/ok"}));
}

}  // namespace
}  // namespace orvina::shell
