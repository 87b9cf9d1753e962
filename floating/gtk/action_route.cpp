/*
 * Holds one process-wide callback for action codes and one for settings requests; a later
 * registration replaces the earlier one.
 */
#include "floating/gtk/action_route.h"

#include <atomic>

namespace orvina::floating {

namespace {
std::atomic<ActionEntry> registered{nullptr};
std::atomic<SettingsEntry> registeredSettings{nullptr};
}  // namespace

void registerActionEntry(ActionEntry entry) { registered.store(entry); }

void sendAction(std::int32_t code) {
    // Loaded once, so the pointer tested is the pointer called even during a registration.
    if (ActionEntry entry = registered.load()) entry(code);
}

void registerSettingsEntry(SettingsEntry entry) { registeredSettings.store(entry); }

void sendSettingsRequest() {
    if (SettingsEntry entry = registeredSettings.load()) entry();
}

}  // namespace orvina::floating
