/*
 * Drives the camera for the Photo box, the Snap button and the frame, holding the latest photo
 * bytes in photo_ and the live-or-snapped state in snapLive_. While the picture is live, every
 * snapshot the camera announces replaces the held photo, so Snap only has to stop the picture for
 * the last frame taken to remain as the photo.
 */
#include "dialogs/photo_snapper.h"

#include "comm_protocol.h"

#include <QCheckBox>
#include <QPushButton>

namespace kvo::comm {

CPhotoSnapper::CPhotoSnapper(PhotoCamera& camera, QCheckBox* photoBox, QPushButton* snapButton, QWidget* frame,
                             bool keepPhotoOnUncheck)
    : camera_(camera)
    , photoBox_(photoBox)
    , snapButton_(snapButton)
    , frame_(frame)
    , keepPhotoOnUncheck_(keepPhotoOnUncheck)
{
}

void CPhotoSnapper::startLive()
{
    camera_.startLive(frame_, [this] { onSnapshotReady(); });
}

void CPhotoSnapper::onPhotoClicked()
{
    // Any click on Photo, checking or unchecking, returns to the live state with the button
    // reading Snap.
    if (!snapLive_) {
        snapLive_ = true;
        snapButton_->setText(QStringLiteral("Snap"));
    }
    if (photoBox_->isChecked()) {
        snapButton_->setEnabled(true);
        startLive();
        return;
    }
    if (!keepPhotoOnUncheck_)
        photo_.clear();
    snapButton_->setEnabled(false);
    camera_.stopLive();
    // Hiding the frame and showing it again makes it repaint after the camera has let go of it.
    frame_->hide();
    frame_->show();
}

void CPhotoSnapper::onSnapClicked()
{
    if (snapLive_) {
        snapLive_ = false;
        snapButton_->setText(QStringLiteral("Retry"));
        camera_.stopLive();
    } else {
        snapLive_ = true;
        snapButton_->setText(QStringLiteral("Snap"));
        startLive();
    }
}

void CPhotoSnapper::onSnapshotReady()
{
    std::vector<uint8_t> frame = camera_.snapshot();
    // A photo travels to the server with its check value in one payload: a longer frame cannot.
    if (frame.size() > kMaxPhotoSize)
        frame.clear();
    photo_ = std::move(frame);
}

void CPhotoSnapper::showPhoto()
{
    // Nothing is drawn without a photo or without a frame.
    if (!photo_.empty() && frame_)
        camera_.display(photo_, frame_);
}

void CPhotoSnapper::setSnapped()
{
    snapLive_ = false;
    snapButton_->setText(QStringLiteral("Retry"));
}

void CPhotoSnapper::holdPhoto(std::vector<uint8_t> photo)
{
    photo_ = std::move(photo);
    showPhoto();
}

void CPhotoSnapper::stop() { camera_.stopLive(); }

} // namespace kvo::comm
