// The line a later launch hands the running one, and the launch time a
// startup-notification id carries.
#include "shell/activation.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace orvina::shell {
namespace {

TEST(ActivationRequest, CarriesAnAcceptableTokenAndReadsBack) {
    EXPECT_EQ(activationRequest(""), "activate\n");
    EXPECT_EQ(activationRequest("gnome-shell/Orvina/1234-5-host_TIME99"), "activate gnome-shell/Orvina/1234-5-host_TIME99\n");
    // A token with a space, a line end or too long is not sent at all.
    EXPECT_EQ(activationRequest("two words"), "activate\n");
    EXPECT_EQ(activationRequest("line\nend"), "activate\n");
    EXPECT_EQ(activationRequest(std::string(maxActivationTokenLength + 1, 'x')), "activate\n");

    struct Case {
        std::string line;
        std::optional<std::string> token;
    };
    const Case cases[] = {
        {"activate", std::string()},
        {"activate abc_TIME5", std::string("abc_TIME5")},
        {"activate two words", std::string()},  // a bad token still activates, without it
        {"activated", std::nullopt},
        {"hello", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& request : cases)
        EXPECT_EQ(parseActivationRequest(request.line), request.token) << request.line;
}

TEST(StartupTimestamp, ReadsTheTimeAfterTheLastTimeMark) {
    struct Case {
        const char* token;
        std::uint32_t time;
    };
    const Case cases[] = {
        {"launcher-1-host-app_TIME123456", 123456}, {"_TIME42", 42},
        {"no time here", 0},                        {"x_TIME", 0},
        {"x_TIME12a", 0},                           {"x_TIME99999999999", 0},
        {"x_TIME1_TIME7", 7},                       {"", 0},
    };
    for (const Case& id : cases) EXPECT_EQ(startupTimestamp(id.token), id.time) << id.token;
}

TEST(LaunchActivationToken, PrefersTheWaylandTokenAndSkipsBadOnes) {
    setenv("XDG_ACTIVATION_TOKEN", "wayland-token", 1);
    setenv("DESKTOP_STARTUP_ID", "x11-id_TIME1", 1);
    EXPECT_EQ(launchActivationToken(), "wayland-token");
    setenv("XDG_ACTIVATION_TOKEN", "bad token", 1);
    EXPECT_EQ(launchActivationToken(), "x11-id_TIME1");
    unsetenv("XDG_ACTIVATION_TOKEN");
    unsetenv("DESKTOP_STARTUP_ID");
    EXPECT_EQ(launchActivationToken(), "");
}

}  // namespace
}  // namespace orvina::shell
