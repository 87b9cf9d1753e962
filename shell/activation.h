// Bringing the running window forward for a later launch: the line the later
// launch sends over the single-instance socket, carrying the activation token
// its launcher gave it, and the answer it gets back. A token is what lets the
// desktop raise the window instead of flagging it: on Wayland an
// xdg-activation token (XDG_ACTIVATION_TOKEN), on X11 a startup-notification
// id (DESKTOP_STARTUP_ID), which may carry the launch's time as "_TIME<n>".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvina::shell {

// The longest token passed on; anything longer is dropped (no launcher makes one).
inline constexpr std::size_t maxActivationTokenLength = 512;

// The token a launcher gave this process: XDG_ACTIVATION_TOKEN, else
// DESKTOP_STARTUP_ID, else empty. A token that is too long or holds anything
// but printable ASCII without spaces counts as none.
std::string launchActivationToken();

// "activate", a space and the token when there is one, and a line end.
std::string activationRequest(const std::string& token);

// The token of a request line (without its line end), empty when it carries
// none; nullopt when the line is no activation request.
std::optional<std::string> parseActivationRequest(const std::string& line);

// The running instance's answers: it will show its window, or it is closing
// and the later launch should start on its own once it has gone.
inline constexpr const char* activationShown = "shown\n";
inline constexpr const char* activationClosing = "closing\n";

// The time of the launch in a startup-notification id ("…_TIME123456"), or 0
// (the current time) when it carries none.
std::uint32_t startupTimestamp(const std::string& token);

}  // namespace orvina::shell
