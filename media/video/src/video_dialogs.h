#pragma once
// The video settings dialogs shown to the user (GUI thread): the driver choice, the frame rate
// and a camera's own controls.
#include "local_video_manager.h"

namespace kvo::video {

class QtVideoDialogs final : public VideoDialogs {
public:
    int chooseDriver(const std::vector<CaptureDriverInfo>& drivers, int current) override;
    int chooseFrameRate(int current) override;
    int chooseRecordMinutes(int shown) override;
    bool deviceSettings(CaptureDevice& device, const char* kind) override;
};

} // namespace kvo::video
