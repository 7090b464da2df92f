/*
 * Takes one remote peer's coded video for its slot, records it on request and passes it to the
 * display. The constructor registers the window handle with the kernel. Each data-arrived message
 * pulls a frame into the fixed buffer, writes it to any recorder, reports changes of the private
 * flag to the UI parent, then shows it. startRecord arms a timer that tells the UI when the
 * recording time is up.
 */
#include "remote_video_window.h"

#include "kvo/peer_messages.h"
#include "kvo/video_messages.h"
#include "video_frame.h"

#include <cstring>

namespace kvo::video {

namespace {
constexpr uint32_t kDefaultRecordMinutes = 60;
}

RemoteVideoWindow::RemoteVideoWindow(VideoContext& context, int slot, KvoHWnd parent)
    : HiddenWindow(parent, kRemoteVideoControlId), context_(context), slot_(slot), buffer_(new uint8_t[kMaxFrameBytes])
{
    context_.kernel.setRmtVideoMngrhWnd(slot_, hwnd());
}

RemoteVideoWindow::~RemoteVideoWindow()
{
    destroyWindow(hwnd());
    stopRecord(false);
}

intptr_t RemoteVideoWindow::onMessage(uint32_t message, uintptr_t wParam, intptr_t)
{
    if (message == WM_RMTVIDEOMNGR_DATA_ARRIVED) {
        onDataArrived();
    } else if (message == WM_TIMER && wParam == kRecordTimeTimer) {
        // The recording goes on until the main program stops it.
        killTimer(hwnd(), kRecordTimeTimer);
        postMessage(context_.uiParent.load(), WM_HUB_RECORD_TIME_UP, 0, slot_);
    }
    return 0;
}

void RemoteVideoWindow::onDataArrived()
{
    std::memset(buffer_.get(), 0, kMaxFrameBytes);
    unsigned length = 0;
    int privateFlag = 0;
    context_.kernel.getRcvVideoData(slot_, buffer_.get(), &length, &privateFlag);
    // A dropped frame (4 bytes or less, oversize, or display off) is neither recorded nor shown.
    if (length <= 4 || length > unsigned(kMaxFrameBytes) || !displaySwitch_)
        return;
    const std::span<const uint8_t> frame(buffer_.get(), length);
    if (recorder_)
        recorder_->write(frame);
    if (privateFlag != privateReported_) {
        privateReported_ = privateFlag;
        postMessage(context_.uiParent.load(), WM_HUB_VIDEO_PRIVATE_CHANGED, 0, slot_);
    }
    context_.display.show(slot_, frame, FrameRect{}, 0);
}

int RemoteVideoWindow::startRecord(const std::string& path)
{
    if (!recorder_)
        recorder_ = std::make_unique<VideoRecorder>(context_.clock, [this] { return context_.kernel.audioRecordIndex(); });
    const int minutes = context_.recordMinutes.load();
    // For example, 10 minutes gives 600000 ms; zero or a negative value falls back to 60 minutes.
    const uint32_t limitMs = (minutes > 0 ? uint32_t(minutes) : kDefaultRecordMinutes) * 60000u;
    setTimer(hwnd(), kRecordTimeTimer, limitMs);
    const int result = recorder_->open(path);
    // On -2 the timer stops and the recorder is dropped, so the next startRecord builds a fresh
    // one. Other results keep the timer running.
    if (result == -2) {
        killTimer(hwnd(), kRecordTimeTimer);
        recorder_.reset();
    }
    return result;
}

void RemoteVideoWindow::stopRecord(bool keep)
{
    killTimer(hwnd(), kRecordTimeTimer);
    if (!recorder_)
        return;
    recorder_->close(keep);
    recorder_.reset();
}

} // namespace kvo::video
