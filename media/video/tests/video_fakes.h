/*
 * RecordingPainter and FakeKernel keep whatever the code under test hands them in public fields
 * that tests read back. take() empties the painter's list. Frames a test queues in FakeKernel are
 * handed out oldest first for each slot and removed once given. Only the painter's list and the
 * sent frames and snapshot sit behind mutexes; the queued frames, aliases, photo and registered
 * windows have none. cameraFrame runs the codec over a bgr24 scene to make ready incoming data.
 */
#pragma once
// Fakes of what the display, recording and replay reach outside the library: a painter that
// records what was drawn where, a peer kernel that hands over queued frames, a clock that
// tests move by hand, and a few ready-made frames.
#include "frame_codec.h"
#include "test_pictures.h"
#include "video_kernel.h"
#include "video_painter.h"

#include "kvo/clock.h"

#include <cstring>
#include <deque>
#include <utility>
#include <mutex>
#include <string>
#include <vector>

namespace kvo::video::test {

// A picture entry has its rect and nonzero size with an empty alias; an alias entry has zero size,
// an empty rect and the alias text.
struct Drawn {
    KvoHWnd window;
    FrameRect rect;
    int width, height; // 0 for an alias
    std::string alias;
};

class RecordingPainter final : public VideoPainter {
public:
    // A picture with its alias is noted as the picture, then the alias written over it.
    void drawPicture(KvoHWnd window, const ShownPixels& picture, const FrameRect& rect, const std::string& alias) override
    {
        std::lock_guard lock(mutex);
        drawn.push_back({window, rect, picture.width, picture.height, {}});
        if (!alias.empty())
            drawn.push_back({window, {}, 0, 0, alias});
    }
    void drawAlias(KvoHWnd window, const std::string& alias) override
    {
        std::lock_guard lock(mutex);
        drawn.push_back({window, {}, 0, 0, alias});
    }
    std::vector<Drawn> take()
    {
        std::lock_guard lock(mutex);
        // exchange hands back the list and leaves it empty, so each take() sees only what was
        // drawn since the previous call.
        return std::exchange(drawn, {});
    }
    // Counts only entries with a nonzero width, so aliases are skipped, and the list is left as it
    // is.
    std::size_t pictures()
    {
        std::lock_guard lock(mutex);
        std::size_t n = 0;
        for (const Drawn& d : drawn)
            n += d.width != 0;
        return n;
    }

    std::mutex mutex;
    std::vector<Drawn> drawn;
};

class ManualClock final : public Clock {
public:
    uint32_t now() const override { return ms; }
    // Starts at 1000 ms rather than 0; tests move time by assigning ms.
    uint32_t ms = 1000;
};

class FakeKernel final : public VideoKernel {
public:
    struct Frame {
        int slot;
        std::vector<uint8_t> bytes;
        int privateFlag;
    };
    int getRcvVideoData(int slot, void* buffer, unsigned* length, int* privateFlag) override
    {
        // Gives the oldest queued frame for this slot and passes over other slots' frames. It
        // returns 1 when one is found; otherwise it sets length to 0 and returns 0.
        for (auto it = frames.begin(); it != frames.end(); ++it) {
            if (it->slot != slot)
                continue;
            // All kMaxFrameBytes are zeroed before the copy, so nothing from an earlier frame is
            // left past the new length; the caller's buffer must be at least that large, and
            // queued frames must fit in it.
            std::memset(buffer, 0, kMaxFrameBytes);
            std::memcpy(buffer, it->bytes.data(), it->bytes.size());
            *length = unsigned(it->bytes.size());
            *privateFlag = it->privateFlag;
            frames.erase(it);
            return 1;
        }
        *length = 0;
        return 0;
    }
    void getRemoteClientAlias(PeerAliasTable* table) override { *table = aliases; }
    void getSnapLocVideoToDisplay(void* buffer, int* length, KvoHWnd* target) override
    {
        // The snapshot buffer is treated the same way, as 4096 bytes, and the photo must fit in
        // it.
        std::memset(buffer, 0, 4096);
        std::memcpy(buffer, photo.data(), photo.size());
        *length = int(photo.size());
        *target = photoWindow;
    }
    int audioRecordIndex() override { return 7; }
    void setRmtVideoMngrhWnd(int slot, KvoHWnd window) override { registered[slot] = window; }
    int putCapVideoData(const void* data, int length, const SelectiveSendInfo* sendInfo) override
    {
        std::lock_guard lock(sentMutex);
        const auto* bytes = static_cast<const uint8_t*>(data);
        sent.push_back({std::vector<uint8_t>(bytes, bytes + length), *sendInfo});
        // Every frame is recorded, even one longer than kMaxFrameBytes; only the return value, 0,
        // marks it as too long.
        return length <= kMaxFrameBytes ? 1 : 0;
    }
    int putSnapLocVideo(const void* data, unsigned length) override
    {
        std::lock_guard lock(sentMutex);
        const auto* bytes = static_cast<const uint8_t*>(data);
        snapshot.assign(bytes, bytes + length);
        return 1;
    }
    void setLocVideoMngrhWnd(KvoHWnd window) override { localManager = window; }

    struct Sent {
        std::vector<uint8_t> frame;
        SelectiveSendInfo info;
    };
    std::mutex sentMutex;
    std::vector<Sent> sent;
    std::vector<uint8_t> snapshot;
    KvoHWnd localManager = 0;

    std::deque<Frame> frames;
    PeerAliasTable aliases{};
    std::vector<uint8_t> photo;
    KvoHWnd photoWindow = 0;
    // One window for each remote slot, set through setRmtVideoMngrhWnd, so slot must be below
    // MAX_REMOTE_CLIENTS.
    KvoHWnd registered[MAX_REMOTE_CLIENTS] = {};
};

// A camera frame of the test scene at moment t.
inline std::vector<uint8_t> cameraFrame(int w = 160, int h = 120, int t = 0, int quality = kDefaultQuality)
{
    const Picture p = bgr24(w, h, t);
    // The output is sized to kMaxPictureBytes and then cut down to the n bytes that
    // encodeVideoFrame reports.
    std::vector<uint8_t> frame(kMaxPictureBytes);
    const int n = encodeVideoFrame(p.format, p.pixels, CaptureSize{w, h, 24}, kInputCamera, quality, frame);
    frame.resize(std::size_t(n));
    return frame;
}

inline void setAlias(PeerAliasTable& table, int index, const char* alias)
{
    table.entry[index].valid = 1;
    // strncpy copies at most one byte less than the field, leaving its last byte untouched; in a
    // zero-initialised table like aliases{}, that byte is zero, so the alias stays terminated.
    std::strncpy(table.entry[index].alias, alias, sizeof table.entry[index].alias - 1);
}

} // namespace kvo::video::test
