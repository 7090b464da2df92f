#pragma once
// One show at a time for a user. The saver that runs holds a lock on "vistrelle.lock" in its
// state folder for as long as it runs (the system lets the lock go when the process ends, however
// it ends) and listens on "vistrelle.socket" beside it. A later start that finds the lock held is
// a second start: it asks the running saver to come forward and ends. The lock, not a time-out
// on the socket, tells a running saver from a socket file left by one that died, so a loaded
// machine cannot make a second start take over. The socket is reached through the folder's own
// descriptor when the folder's path is longer than a socket address holds.
// Owner: the GUI thread.
#include <string>

namespace vistrelle {

class SaverInstance {
public:
    // `folder` is the state folder; empty when it could not be made (every start is then first).
    explicit SaverInstance(std::string folder);
    // Removes the socket and lets the lock go when this start held them.
    ~SaverInstance();
    SaverInstance(const SaverInstance&) = delete;
    SaverInstance& operator=(const SaverInstance&) = delete;

    enum class Start { First, Second };
    // Takes the lock when no saver holds it. A lock that cannot be used at all (no folder, a
    // file system without locks) counts as first: nothing could tell a running saver then.
    Start claim();

    // A second start: connects to the running saver and asks it to come forward, without
    // waiting on it. False when it could not be reached (it is still starting, or too busy to
    // take one more waiting connection); it runs all the same.
    bool bringRunningForward() const;

    // The first start: the listening socket (non-blocking) that second starts connect to; a
    // socket file left by a saver that ended without removing it is replaced. -1 when it cannot
    // be made. Closed by the destructor.
    int listen();

    // The first start: takes and closes one waiting second start's connection; false when
    // none waits.
    bool takeWaitingStart() const;

private:
    std::string socketAddress() const;

    std::string folder_;
    int folderFd_ = -1;
    int lockFd_ = -1;
    int listenFd_ = -1;
    bool holdsLock_ = false;
};

} // namespace vistrelle
