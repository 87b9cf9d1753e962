// One running instance per library folder. The first instance holds the
// lock and listens; a later launch hands over to it and ends.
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
    // thread each time one arrives, and `onOpen`, when set, with the files a
    // launch of the same user handed over (instance_handover.h).
    virtual void listen(std::function<void()> onActivate,
                        std::function<void(std::vector<std::string>)> onOpen = {}) = 0;
};

struct InstanceClaim {
    std::unique_ptr<InstanceLock> lock;  // null when another instance holds it
    bool handedOver = false;             // another instance was told to come forward
};

// Claims the lock for (applicationId, scope). When another process holds it,
// that process is asked to show its window and to open `openPaths`
// (absolute), and `handedOver` is set.
Result<InstanceClaim> claimInstance(const std::string& applicationId, const std::string& scope,
                                    const std::vector<std::string>& openPaths = {});

}  // namespace orvina::shell
