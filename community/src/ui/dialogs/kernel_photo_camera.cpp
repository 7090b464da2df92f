/*
 * Runs the photo camera through the peer kernel calls. startLive hands the local video to a hidden
 * window wrapping the dialog's frame, and names a second hidden window to hear the snapshot-ready
 * message. stopLive hands the video back to the UI parent, snapshot copies the last frame out of a
 * fixed 4096-byte buffer, and display asks the kernel to draw a held photo into the frame's
 * window. startLive and display both reuse the frame window while the same widget is passed, and
 * build a new one when the widget changes or none exists yet.
 */
#include "dialogs/kernel_photo_camera.h"

#include "kvo/window.h"
#include "kvoCKernel.h"

#include <QWidget>

#include <array>

namespace kvo::comm {

// Hears WM_SNAPWND_SNAPSHOT_READY for the dialog that runs the live picture.
class KernelPhotoCamera::Receiver final : public HiddenWindow {
public:
    explicit Receiver(std::function<void()> ready) : ready_(std::move(ready)) {}
    // Any other message is ignored, and a receiver built with an empty function ignores the ready
    // message too.
    intptr_t onMessage(uint32_t message, uintptr_t, intptr_t) override
    {
        if (message == WM_SNAPWND_SNAPSHOT_READY && ready_)
            ready_();
        return 0;
    }

private:
    std::function<void()> ready_;
};

// The photo frame as a window the local video manager can be named: it draws the frame's
// pictures through it.
class KernelPhotoCamera::FrameWindow final : public HiddenWindow {
public:
    explicit FrameWindow(QWidget* frame) : frame_(frame) {}
    // Every message, whatever its parameters, only asks for a repaint of the frame widget; a null
    // frame turns it into a no-op.
    intptr_t onMessage(uint32_t, uintptr_t, intptr_t) override
    {
        if (frame_)
            frame_->update();
        return 0;
    }

private:
    QWidget* frame_;
};

KernelPhotoCamera::KernelPhotoCamera() = default;

KernelPhotoCamera::~KernelPhotoCamera() { stopLive(); }

void KernelPhotoCamera::startLive(QWidget* frame, std::function<void()> snapshotReady)
{
    // Replacing the receiver destroys the previous one, so a second startLive without stopLive
    // announces snapshots only to the new callback.
    receiver_ = std::make_unique<Receiver>(std::move(snapshotReady));
    if (frameWidget_ != frame || !frame_) {
        frame_ = std::make_unique<FrameWindow>(frame);
        frameWidget_ = frame;
    }
    BvCKernel_SwitchLocVideoToMe(static_cast<intptr_t>(frame_->hwnd()), receiver_->hwnd());
}

void KernelPhotoCamera::stopLive()
{
    // Without a receiver the live picture was never started or is already stopped, so the
    // destructor may call this at any time and the video is not switched back twice.
    if (!receiver_)
        return;
    BvCKernel_SwitchLocVideoToUIParent();
    // The frame window is kept, so display can reuse it for the same widget.
    receiver_.reset();
}

std::vector<uint8_t> KernelPhotoCamera::snapshot()
{
    std::array<uint8_t, 4096> buffer{};
    int length = 0;
    // A reported length of zero, a negative one or one past 4096 means no usable frame and yields
    // an empty vector; a length of 3000 copies bytes 0 to 2999.
    BvCKernel_GetSnapLocVideo(buffer.data(), &length);
    if (length <= 0 || length > static_cast<int>(buffer.size()))
        return {};
    return std::vector<uint8_t>(buffer.begin(), buffer.begin() + length);
}

void KernelPhotoCamera::display(std::span<const uint8_t> photo, QWidget* frame)
{
    // Empty photos and photos over 4096 bytes, the same bound snapshot keeps, are not passed to
    // the kernel.
    if (photo.empty() || photo.size() > 4096)
        return;
    if (frameWidget_ != frame || !frame_) {
        frame_ = std::make_unique<FrameWindow>(frame);
        frameWidget_ = frame;
    }
    BvCKernel_RequestDisplaySnapLocVideo(photo.data(), static_cast<unsigned>(photo.size()), frame_->hwnd());
}

} // namespace kvo::comm
