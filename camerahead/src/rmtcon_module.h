#pragma once
// What the camera head library keeps module-wide, and its ports to the world: the peer kernel
// (its exports in the library, fakes in tests), the settings files, and the two dialogs
// (drivers and tests may script them). Owner: the user-interface thread that called the start-up.
#include "head_settings.h"
#include "kvo/camera_head_record.h"
#include "kvo/peer_records.h"
#include "kvo/window_handle.h"

#include <functional>
#include <optional>
#include <string>

namespace kvo::head {

class RmtConKernelPort {
public:
    virtual ~RmtConKernelPort() = default;
    virtual int maxRemoteClientCount() = 0;
    virtual void setManagerWindow(KvoHWnd window) = 0;
    virtual void send(int slot, const void* data, int length, const SelectiveSendInfo* targets) = 0;
    virtual int take(int slot, void* buffer, unsigned* length, int* privateFlag) = 0;
};

RmtConKernelPort& peerKernelPort();

struct RmtConModule {
    RmtConKernelPort* kernel = nullptr;
    HeadSettingsFiles files;
    HeadSettings settings;
    KvoHWnd uiParent = 0;
    KvoHWnd localControl = 0;
    SelectiveSendInfo sendInfo{};
    // The dialogs; the Qt ones unless a driver or test set others.
    std::function<int(HeadSettings&)> configDialog;
    std::function<std::optional<std::string>()> connectDialog;
    // Runs after each frame written to the head; the frame pause unless set.
    std::function<void()> framePause;
};

} // namespace kvo::head
