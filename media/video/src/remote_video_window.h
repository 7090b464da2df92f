#pragma once
// The hidden window of one peer slot that takes that peer's frames from the peer kernel,
// records them while a recording runs, notices changes of the private flag and hands the
// frames to the display. Owned by the window thread.
#include "kvo/window.h"
#include "video_context.h"
#include "video_recorder.h"

#include <memory>
#include <string>

namespace kvo::video {

inline constexpr int kRemoteVideoControlId = 400002;
// The window's timer that ends the recording time.
inline constexpr uintptr_t kRecordTimeTimer = 8;

class RemoteVideoWindow final : public HiddenWindow {
public:
    // Registers itself with the peer kernel as the receiver of the slot's frames.
    RemoteVideoWindow(VideoContext& context, int slot, KvoHWnd parent);
    // Ends a running recording and deletes its file.
    ~RemoteVideoWindow() override;

    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    // 1 started, -1 already recording, -2 the file could not be created.
    int startRecord(const std::string& path);
    void stopRecord(bool keep);
    bool recording() const { return recorder_ && recorder_->recording(); }

    void setDisplaySwitch(bool on) { displaySwitch_ = on; }
    void setMode(int mode) { mode_ = mode; }
    int slot() const { return slot_; }

private:
    void onDataArrived();

    VideoContext& context_;
    const int slot_;
    std::unique_ptr<VideoRecorder> recorder_;
    int mode_ = 0; // kept for the main program; nothing reads it
    int privateReported_ = 0;
    bool displaySwitch_ = true;
    std::unique_ptr<uint8_t[]> buffer_;
};

} // namespace kvo::video
