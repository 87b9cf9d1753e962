// Where the floating player's window, its menu and the desktop's media
// controls send their action codes (0 previous, 1 play or pause, 2 next,
// 3 open the main window). The app registers orvinaNotchAction at start-up;
// the GTK suites register a recorder. Until an entry is registered, actions
// are dropped.
#pragma once

#include <cstdint>

namespace orvina::floating {

using ActionEntry = void (*)(std::int32_t code);

void registerActionEntry(ActionEntry entry);

// Calls the registered entry, if any. Returns at once: the entry hands its
// work to a background task.
void sendAction(std::int32_t code);

// Where the player's menu asks for its settings: the app registers orvinaFloatingPlayerSettings.
using SettingsEntry = void (*)();

void registerSettingsEntry(SettingsEntry entry);

void sendSettingsRequest();

}  // namespace orvina::floating
