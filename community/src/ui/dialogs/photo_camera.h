#pragma once
// The local camera as the photo handling of the registration and own information dialogs uses
// it: a live picture in the dialog's photo frame, the last frame as a snapshot, and a held photo
// shown in the frame. The peer kernel and the video library stand behind it; where they are not
// there, NoPhotoCamera shows nothing and takes no pictures.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class QWidget;

namespace kvo::comm {

class PhotoCamera {
public:
    virtual ~PhotoCamera() = default;
    // The live picture runs in frame; snapshotReady is called for every frame taken.
    virtual void startLive(QWidget* frame, std::function<void()> snapshotReady) = 0;
    // Stops the live picture and gives it back to the main window; no snapshot follows.
    virtual void stopLive() = 0;
    // The last frame taken (at most 4096 bytes).
    virtual std::vector<uint8_t> snapshot() = 0;
    // Has the photo drawn into frame.
    virtual void display(std::span<const uint8_t> photo, QWidget* frame) = 0;
};

class NoPhotoCamera final : public PhotoCamera {
public:
    void startLive(QWidget*, std::function<void()>) override {}
    void stopLive() override {}
    std::vector<uint8_t> snapshot() override { return {}; }
    void display(std::span<const uint8_t>, QWidget*) override {}
};

} // namespace kvo::comm
