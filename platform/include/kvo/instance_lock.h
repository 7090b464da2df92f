#pragma once
// One running copy of a program per user: an advisory lock on a file in the user's runtime
// folder. The kernel drops the lock when the process ends in any way, so a crashed run never
// blocks the next start. Owner thread: the one that acquires it.
#include "kvo/export.h"

#include <string>

namespace kvo {

class KVO_EXPORT InstanceLock {
public:
    enum class Result { Acquired, HeldElsewhere, Unavailable };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // $XDG_RUNTIME_DIR/<name>.lock, or /tmp/kavuno-<uid>/<name>.lock (created private to the
    // user) where no runtime folder is set.
    static std::string defaultPath(const std::string& name);
    // Unavailable when the file cannot be opened (the caller decides whether to go on).
    Result acquire(const std::string& path);

private:
    int fd_ = -1;
};

} // namespace kvo
