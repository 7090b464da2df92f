#pragma once
// What the video display, capture, recording and replay use of the peer kernel, as a narrow interface
// that tests replace. Called on the window thread unless said otherwise.
#include "kvo/peer_records.h"
#include "kvo/window_handle.h"

namespace kvo::video {

class VideoKernel {
public:
    virtual ~VideoKernel() = default;
    // The oldest frame of the slot into buffer (8192 bytes); 0 with *length 0 when none.
    virtual int getRcvVideoData(int slot, void* buffer, unsigned* length, int* privateFlag) = 0;
    virtual void getRemoteClientAlias(PeerAliasTable* table) = 0;
    // The photo handed over for display (buffer of 4096 bytes) and its window.
    virtual void getSnapLocVideoToDisplay(void* buffer, int* length, KvoHWnd* target) = 0;
    virtual int audioRecordIndex() = 0;
    virtual void setRmtVideoMngrhWnd(int slot, KvoHWnd window) = 0;
    // The capture side; called on the capture thread. Frames of at most 8192 bytes are taken.
    virtual int putCapVideoData(const void* data, int length, const SelectiveSendInfo* sendInfo) = 0;
    virtual int putSnapLocVideo(const void* data, unsigned length) = 0;
    virtual void setLocVideoMngrhWnd(KvoHWnd window) = 0;
};

// The peer kernel's exports.
class PeerKernelVideo final : public VideoKernel {
public:
    int getRcvVideoData(int slot, void* buffer, unsigned* length, int* privateFlag) override;
    void getRemoteClientAlias(PeerAliasTable* table) override;
    void getSnapLocVideoToDisplay(void* buffer, int* length, KvoHWnd* target) override;
    int audioRecordIndex() override;
    void setRmtVideoMngrhWnd(int slot, KvoHWnd window) override;
    int putCapVideoData(const void* data, int length, const SelectiveSendInfo* sendInfo) override;
    int putSnapLocVideo(const void* data, unsigned length) override;
    void setLocVideoMngrhWnd(KvoHWnd window) override;
};

} // namespace kvo::video
