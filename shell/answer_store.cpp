/*
 * Holds answers in a map from one-time path to text, guarded by one mutex. Expired entries are
 * swept out only when another answer is kept; no timer runs, and taking does not look at the age.
 */
#include "shell/answer_store.h"

#include <random>

namespace orvina::shell {
namespace {

// Paths nobody can guess, so that a stale page cannot take another's answer.
std::string unguessableName(std::uint64_t serial) {
    static thread_local std::random_device device;
    std::string name = std::to_string(serial) + "-";
    static constexpr char digits[] = "0123456789abcdef";
    for (int part = 0; part < 4; ++part) {
        // Four draws of 32 bits give 32 hex digits; the serial in front keeps paths distinct even
        // if draws repeat.
        std::uint32_t bits = device();
        for (int i = 0; i < 8; ++i, bits >>= 4) name += digits[bits & 15];
    }
    return name;
}

}  // namespace

std::string AnswerStore::keep(std::shared_ptr<const std::string> answer) {
    auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    for (auto it = kept_.begin(); it != kept_.end();)
        it = now - it->second.since > unclaimedLifetime ? kept_.erase(it) : std::next(it);
    std::string path = answerPathPrefix + unguessableName(++next_);
    kept_[path] = Kept{std::move(answer), now};
    return path;
}

std::shared_ptr<const std::string> AnswerStore::take(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto found = kept_.find(path);
    if (found == kept_.end()) return nullptr;
    // Moved out and erased under the same lock, so two fetches of one path cannot both get the
    // answer.
    auto answer = std::move(found->second.answer);
    kept_.erase(found);
    return answer;
}

}  // namespace orvina::shell
