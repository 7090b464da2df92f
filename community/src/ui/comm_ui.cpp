/*
 * Installs real dialogs and panels into one core for this object's life. camera_, dialogs_ and
 * panels_ are built in that order because each takes the one before it.
 */
#include "comm_ui.h"

#include "dialogs/kernel_photo_camera.h"

namespace kvo::comm {

CommUi::CommUi(CommCore& core, std::unique_ptr<PhotoCamera> camera)
    : core_(core)
    , camera_(camera ? std::move(camera) : std::make_unique<KernelPhotoCamera>())
    , dialogs_(core, *camera_)
    , panels_(core, dialogs_)
{
    core_.setDialogs(&dialogs_);
    core_.setPanelHost(&panels_);
}

CommUi::~CommUi()
{
    // Panels are marked closed before the host is withdrawn.
    for (PanelKind kind : {PanelKind::TopRoom, PanelKind::Room, PanelKind::User, PanelKind::Friend})
        core_.markPanel(kind, false);
    core_.setPanelHost(nullptr);
    core_.setDialogs(nullptr);
}

} // namespace kvo::comm
