/*
 * Holds one process-wide entry function that sendAction passes its codes to; codes sent while none
 * is registered are dropped.
 */
#include "floating/gtk/player_actions.h"

#include <atomic>

namespace orvina::player {

namespace {
std::atomic<ActionEntry> registered{nullptr};
}  // namespace

void registerActionEntry(ActionEntry entry) { registered.store(entry); }

void sendAction(std::int32_t code) {
    if (ActionEntry entry = registered.load()) entry(code);
}

}  // namespace orvina::player
