// One media message through the peer kernel's data path on one core: sealed with its CRC and
// cut into segments by the send queue, read out as a sender thread would, reassembled by the
// receive queue of its media and handed out with its CRC checked.
#include "queues/media_send_queue.h"
#include "status/notice_poster.h"
#include "queues/reassembly_queue.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

using namespace kvo::peer;

namespace {

struct DiscardingPoster : NoticePoster {
    bool post(KvoHWnd, uint32_t, uintptr_t, intptr_t) override { return true; }
};

void BM_SegmentReassembleCheck(benchmark::State& state)
{
    const auto recordSize = static_cast<std::size_t>(state.range(0));
    const bool video = recordSize > MEDIA_RECORD_MAX;
    DiscardingPoster poster;
    std::unique_ptr<CMediaSendQueue> send = video ? std::make_unique<CVideoSendQueue>() : std::make_unique<CMediaSendQueue>();
    std::unique_ptr<CMediaReceiveQueue> receive =
        video ? std::make_unique<CVideoReceiveQueue>(poster) : std::make_unique<CMediaReceiveQueue>(poster);
    send->SetMediaType(video ? PACKET_VIDEO : PACKET_BOARD);
    receive->SetDataMessage(1);
    receive->SetManagerWindow(1);

    std::vector<uint8_t> record(recordSize);
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<uint8_t>(i * 7 + 3);
    std::vector<uint8_t> out(receive->recordLimit());
    std::array<uint8_t, PACKET_MAX_SIZE> segment{};
    const SelectiveSendInfo everybody{};
    int64_t segments = 0;

    for (auto _ : state) {
        send->Put(record.data(), static_cast<int>(record.size()), &everybody);
        SelectiveSendInfo info;
        send->BeginMessage(&info);
        send->MarkMessage();
        while (send->NextSegment(segment.data())) {
            segment[8] = 2; // the receiver's slot of the sender
            receive->Put(segment.data());
            ++segments;
        }
        send->EndMessage();
        unsigned length = 0;
        int privateFlag = 0;
        if (!receive->Get(2, out.data(), &length, &privateFlag) || length != recordSize)
            state.SkipWithError("message lost");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(recordSize));
    state.counters["segments/msg"] = static_cast<double>(segments) / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK(BM_SegmentReassembleCheck)->Arg(4096)->Arg(8192);
