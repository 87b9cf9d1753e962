// The desktop's media controls (media keys, sound menus, lock screens). The
// web view does not publish the page's media session to the desktop, so the
// host publishes Orvina as a player itself, fed by the same play-state reports
// as the floating panel; the controls' commands go back to the page along the
// panel's action path ("previous", "play", "next").
#pragma once

#include <cstdint>

extern "C" {

// Same texts as the panel entry receives; callable from any thread, returns at
// once and never keeps the pointers. Weak where the core calls it, so that
// builds without a platform implementation simply have no media controls.
void orvinaMediaControls(std::int32_t playing, std::int32_t selected, const char* title, const char* artist,
                         const char* coverPath);
}
