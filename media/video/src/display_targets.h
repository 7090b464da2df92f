#pragma once
// The windows the main program registered for each source, the alias table written over the
// pictures, and the size of the last picture of each source. Set from the window thread, read
// by the display worker: any thread may call.
#include "display_queue.h"
#include "kvo/peer_records.h"
#include "kvo/window_handle.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kvo::video {

// Effect processors that show the local picture: indexes 0..9, and 10 the local one.
inline constexpr int kEffectWindows = 11;

struct DrawTarget {
    KvoHWnd window = 0;
    FrameRect rect;
    bool alias = false;
};

class DisplayTargets {
public:
    DisplayTargets();

    void setLocalPreview(KvoHWnd window, const FrameRect& rect);
    void setSnapshotWindow(KvoHWnd window);
    KvoHWnd snapshotWindow() const;
    // index 0..9 (9 the local picture); others are ignored.
    void setExtendWindow(int index, KvoHWnd window);
    void setRemoteControlWindow(int index, KvoHWnd window);
    // slot 0..8.
    void setSlotDisplay(int slot, KvoHWnd window, const FrameRect& rect);
    void setEffectWindow(int index, KvoHWnd window);
    void setEffectBusy(int index, bool busy);

    void setAliases(const PeerAliasTable& table);
    void clearAliases();
    // The alias of source 0..9, empty for others.
    std::string alias(int source) const;

    // Size of the last decoded picture of source 0..9.
    bool size(int source, int& width, int& height) const;
    void resetSize(int source);

    // Where a decoded picture of this source goes (records its size for sources 0..9).
    // frameLength decides whether the local picture also goes to the snapshot window.
    std::vector<DrawTarget> targetsFor(int source, int frameLength, int width, int height);
    // The same without recording; version, when given, gets the registrations' version.
    std::vector<DrawTarget> targetsFor(int source, int frameLength, uint64_t* version = nullptr) const;
    void recordSize(int source, int width, int height);
    // Counts every change of a registered window, rectangle or alias: a picture drawn at one
    // version is still where it belongs while the version stays.
    uint64_t version() const;

    void clear();

private:
    struct Registered {
        KvoHWnd window = 0;
        FrameRect rect;
    };
    mutable std::mutex mutex_;
    Registered preview_;
    KvoHWnd snapshot_ = 0;
    std::array<KvoHWnd, 10> extend_{};
    std::array<KvoHWnd, 10> remoteControl_{};
    std::array<Registered, MAX_REMOTE_CLIENTS> slots_{};
    std::array<KvoHWnd, kEffectWindows> effect_{};
    std::array<bool, kEffectWindows> effectBusy_{};
    PeerAliasTable aliases_{};
    std::array<std::array<int, 2>, 10> sizes_{};
    uint64_t version_ = 0;
};

} // namespace kvo::video
