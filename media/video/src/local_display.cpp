#include "kvo/peer_records.h"
#include "video_context.h"
#include "video_frame.h"

#include <memory>

namespace kvo::video {

void showPhoto(VideoContext& context)
{
    // The kernel writes at most a snapshot's 4096 bytes; the buffer is a frame slot's size.
    auto buffer = std::make_unique<uint8_t[]>(kMaxFrameBytes);
    int length = 0;
    KvoHWnd target = 0;
    context.kernel.getSnapLocVideoToDisplay(buffer.get(), &length, &target);
    if (!target || length <= 0 || length > kMaxSnapshotBytes)
        return;
    context.display.queue().put(kSourcePhoto, {buffer.get(), std::size_t(length)}, FrameRect{}, target);
}

void refreshAliases(VideoContext& context)
{
    PeerAliasTable table{};
    context.kernel.getRemoteClientAlias(&table);
    context.display.targets().setAliases(table);
}

} // namespace kvo::video
