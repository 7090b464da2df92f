#pragma once
// The photo part of the registration and own information dialogs: the Photo box starts the live
// camera picture in the photo frame, Snap keeps the last frame as the photo and Retry starts
// the picture again. Three states: no photo, live, snapped.
#include "dialogs/photo_camera.h"

#include <cstdint>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QPushButton;
class QWidget;

namespace kvo::comm {

class CPhotoSnapper {
public:
    // keepPhotoOnUncheck: unchecking the Photo box stops the picture but keeps the photo held
    // (the own information dialog) instead of dropping it (the registration).
    CPhotoSnapper(PhotoCamera& camera, QCheckBox* photoBox, QPushButton* snapButton, QWidget* frame,
                  bool keepPhotoOnUncheck);

    void onPhotoClicked();
    void onSnapClicked();
    // A frame of the live picture arrived: it becomes the held photo.
    void onSnapshotReady();
    // Shows the held photo in the frame.
    void showPhoto();
    // A photo on the server: the snapped state, Snap reading "Retry".
    void setSnapped();
    // A photo fetched from the server is held and shown.
    void holdPhoto(std::vector<uint8_t> photo);
    // Every way out of the dialog gives the camera picture back.
    void stop();

    const std::vector<uint8_t>& photo() const { return photo_; }
    bool live() const { return snapLive_; }

private:
    void startLive();

    PhotoCamera& camera_;
    QCheckBox* photoBox_;
    QPushButton* snapButton_;
    QWidget* frame_;
    bool keepPhotoOnUncheck_;
    std::vector<uint8_t> photo_;
    bool snapLive_ = true;
};

} // namespace kvo::comm
