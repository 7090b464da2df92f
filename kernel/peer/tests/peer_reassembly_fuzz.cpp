// A stream of segments from peers into the reassembly queues of every kind: each input is cut
// into segments by a two-byte size before each.
#include "fuzz_chunks.h"
#include "status/notice_poster.h"
#include "queues/reassembly_queue.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace kvo::peer;

namespace {
struct CountingPoster : NoticePoster {
    bool post(KvoHWnd, uint32_t, uintptr_t, intptr_t) override { return true; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CountingPoster poster;
    CMediaReceiveQueue media(poster);
    CVideoReceiveQueue video(poster);
    CMediaReceiveQueue voice(poster);
    CMediaReceiveQueue files(poster);
    voice.SetVoice();
    files.SetInOrder();
    files.AcceptAnyNext();
    std::array<CMediaReceiveQueue*, 4> queues{&media, &video, &voice, &files};
    for (CMediaReceiveQueue* q : queues) {
        q->SetManagerWindow(1);
        q->SetDataMessage(2);
        q->SetSlotMessage(3);
        q->SetPendingLimit(3); // small, so give-ups happen
        for (int s = 0; s < SLOT_COUNT; ++s)
            q->SetSlotWindow(s, 10 + static_cast<KvoHWnd>(s));
    }

    kvo::peer::testing::forEachChunk(data, size, [&](const std::vector<uint8_t>& segment) {
        for (CMediaReceiveQueue* q : queues)
            q->Put(segment.data(), segment.size());
    });
    for (CMediaReceiveQueue* q : queues)
        for (int s = 0; s < SLOT_COUNT; ++s) {
            std::vector<uint8_t> out(q->recordLimit());
            unsigned length = 0;
            int priv = 0;
            // Every message a slot can hold, whether its check passes or not.
            for (int k = 0; k < 8; ++k) {
                const int taken = q->Get(s, out.data(), &length, &priv);
                if (length > q->recordLimit() || (!taken && length != 0))
                    std::abort();
            }
        }
    return 0;
}
