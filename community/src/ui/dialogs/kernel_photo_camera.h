#pragma once
// The photo camera through the peer kernel: the local video manager draws the live picture and
// the photos into the dialog's frame, and every camera frame reaches the dialog as a snapshot.
#include "dialogs/photo_camera.h"

#include <memory>

namespace kvo::comm {

class KernelPhotoCamera final : public PhotoCamera {
public:
    KernelPhotoCamera();
    ~KernelPhotoCamera() override;

    void startLive(QWidget* frame, std::function<void()> snapshotReady) override;
    void stopLive() override;
    std::vector<uint8_t> snapshot() override;
    void display(std::span<const uint8_t> photo, QWidget* frame) override;

private:
    class Receiver;
    class FrameWindow;
    // The window the snapshots are announced to, and the window of the frame being drawn in.
    std::unique_ptr<Receiver> receiver_;
    std::unique_ptr<FrameWindow> frame_;
    QWidget* frameWidget_ = nullptr;
};

} // namespace kvo::comm
