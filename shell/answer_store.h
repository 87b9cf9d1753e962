// Large bridge answers, handed to the page by address instead of inside the
// reply. A reply's value is converted to a JavaScript string on the main
// thread and copied twice more on its way into the page; for the library
// list of a large library (about 4 MB at 20,000 tracks) that took most of
// a second. Kept here instead, the answer is fetched by the page from its
// own origin as bytes and parsed by the web engine's own JSON reader.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace orvina::shell {

// Answers longer than this go by address.
inline constexpr std::size_t largeAnswerBytes = 64 * 1024;
// The path under the page's origin where kept answers are fetched.
inline constexpr const char* answerPathPrefix = "/__answer/";

class AnswerStore {
public:
    // Keeps `answer` and gives the path to fetch it from once. Answers not
    // fetched within `unclaimedLifetime` (a page that went away) are dropped.
    std::string keep(std::shared_ptr<const std::string> answer);

    // The answer for `path` and forgets it; null for an unknown or used path.
    std::shared_ptr<const std::string> take(const std::string& path);

    static constexpr std::chrono::seconds unclaimedLifetime{60};

private:
    struct Kept {
        std::shared_ptr<const std::string> answer;
        std::chrono::steady_clock::time_point since;
    };
    std::mutex mutex_;
    std::map<std::string, Kept> kept_;
    std::uint64_t next_ = 0;
};

}  // namespace orvina::shell
