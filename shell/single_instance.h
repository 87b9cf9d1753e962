// One running instance per library folder. The first instance holds the
// lock and listens; a later launch hands over to it, with its activation
// token (activation.h), and ends. An instance that is closing says so, and
// the later launch then waits for it to go and starts on its own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/base/result.h"

namespace orvina::shell {

class InstanceLock {
public:
    virtual ~InstanceLock() = default;
    // Starts listening for later launches; `onActivate` runs on the listener's
    // thread each time one arrives, with its token (or empty text), and must
    // return at once: whether this instance will show its window. When it
    // will, `onOpen` (when set) runs next with the files a launch of the same
    // user handed over (instance_handover.h), if it handed over any.
    virtual void listen(std::function<bool(const std::string& token)> onActivate,
                        std::function<void(std::vector<std::string>)> onOpen = {}) = 0;
};

struct InstanceClaim {
    std::unique_ptr<InstanceLock> lock;  // null when another instance holds it
    bool handedOver = false;             // another instance was told to come forward
};

// Claims the lock for (applicationId, scope). When another process holds it,
// that process is asked to show its window, given `token`, and to open
// `openPaths` (absolute), and `handedOver` is set; when it answers that it is
// closing, the claim waits for it to end.
Result<InstanceClaim> claimInstance(const std::string& applicationId, const std::string& scope,
                                    const std::string& token = "", const std::vector<std::string>& openPaths = {});

}  // namespace orvina::shell
