#pragma once
// What the communication status dialog of a slot reads of the kernel. The kernel implements it
// (kernel_features); the dialog, in the kernel's widget library, only reads through it.
#include "queues/reassembly_queue.h"

namespace kvo::peer {

enum class StatusQueue { Voice = 0, Video = 1, Text = 2, Board = 3 };

class CommStatusSource {
public:
    virtual ~CommStatusSource() = default;
    virtual int trafficLevel(int slot) = 0;
    virtual int voiceSegmentsSent(int slot) = 0;
    virtual int videoSegmentsSent(int slot) = 0;
    virtual ReceiveStats stats(StatusQueue queue, int slot) = 0;
    virtual ReceiveStatsDelta snapshot(StatusQueue queue, int slot) = 0;
};

} // namespace kvo::peer
