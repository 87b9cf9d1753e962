// The floating player's presentation state: the page's reports coalesced into
// one state for the native panel, with the online cover fetched in the background.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace orvina {

class CancelToken;

struct notchState {
    std::string edge;
    std::string title;
    std::string artist;
    std::string cover;
    bool enabled = false;
    bool playing = false;
    bool selected = false;

    bool operator==(const notchState&) const = default;
};

using NotchFetch = std::function<std::string(const std::shared_ptr<CancelToken>& context, const std::string& address)>;
using NotchShow = std::function<void(const notchState& state)>;

struct notchPresentation {
    std::mutex mu;
    notchState state;
    std::string source;
    std::function<void()> cancel;  // empty when no fetch is in flight
    std::uint64_t generation = 0;

    void update(const std::string& source, NotchFetch fetch, NotchShow show, notchState state);
};

}  // namespace orvina
