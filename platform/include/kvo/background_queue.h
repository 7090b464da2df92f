#pragma once
// Long work taken off the user-interface thread (decoding a picture, reading a big file): one
// thread of its own runs the jobs in the order given, and what each job returns runs back on
// the thread that owns the queue, from its event loop. A bounded number of jobs wait; past
// that a job is refused and its owner does without. Once the program is ending, or the queue
// goes, waiting jobs are dropped, the running one is told to stop, and no result is delivered.
// Owner: the thread that made the queue, which runs a Qt event loop.
#include "kvo/export.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace kvo {

class KVO_EXPORT BackgroundQueue {
public:
    // What the owner thread runs with a job's result; empty for nothing.
    using Done = std::function<void()>;
    // Whether the job should give up: the queue is going or the program is ending. Any thread.
    using Stopped = std::function<bool()>;
    // Runs on the queue's thread. It carries its own arguments: nothing it reads may change
    // under it on the owner thread.
    using Job = std::function<Done(const Stopped& stopped)>;

    // name: how the thread presents itself; capacity: how many jobs wait at most.
    BackgroundQueue(const char* name, std::size_t capacity);
    // Drops what waits and returns once the running job has (it is told to stop).
    ~BackgroundQueue();
    BackgroundQueue(const BackgroundQueue&) = delete;
    BackgroundQueue& operator=(const BackgroundQueue&) = delete;

    // Owner thread. False, and the job is dropped, when capacity jobs already wait, the program
    // is ending or no thread could be had. The thread starts with the first job.
    bool post(Job job);
    // Jobs posted whose results have not been delivered (or dropped) yet. Owner thread.
    std::size_t unfinished() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace kvo
