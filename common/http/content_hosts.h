// The content hosts that catalogue answers named in this run: the host of
// each cover picture and of its mirrors, and for each picture the other
// addresses it can be had from. Audius keeps every picture on a few of
// some eighty storage nodes, chosen per picture and shuffled per answer, and
// the list of nodes changes month by month; so instead of a fixed list, a
// picture may be fetched from the hosts that an answer itself named for it.
// Safe to use from any thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orvina {

// "<content id>/<size>.jpg" for an address whose path is exactly
// "/content/<content id>/<size>.jpg" (the content id 20 to 100 letters and
// digits, the size "150x150", "480x480", "1000x1000", "640x", "original"…),
// whatever its host and query; "" for any other address. The same picture
// has the same key on every host that holds it.
std::string contentPictureKey(std::string_view address);

// The lower-cased host of an absolute address, or "" when it has none.
std::string hostOfAddress(std::string_view address);

class ContentHosts {
public:
    // More than these are forgotten, oldest first; a run sees far fewer.
    static constexpr std::size_t maximumHosts = 4096;
    static constexpr std::size_t maximumPictures = 20000;

    // `address` and `alternatives` are addresses of the same picture.
    void learn(const std::string& address, const std::vector<std::string>& alternatives);
    // Whether an answer named `host` (lower case) for some picture.
    bool knows(std::string_view host) const;
    // Every address an answer named for the picture at `address` (itself
    // included, first), in the order they were named.
    std::vector<std::string> addressesOf(const std::string& address) const;

private:
    void keepHost(const std::string& host);

    mutable std::mutex mu_;
    std::unordered_set<std::string> hosts_;
    std::vector<std::string> hostOrder_;
    std::unordered_map<std::string, std::vector<std::string>> pictures_;
    std::vector<std::string> pictureOrder_;
};

}  // namespace orvina
