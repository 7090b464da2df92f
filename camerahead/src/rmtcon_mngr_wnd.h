#pragma once
// The camera head manager window: owns the serial link, the head engine and the remote
// control, and hands them window messages, timers and the kernel's data notices.
// Owner: the thread that created it (the user-interface thread).
#include "head_engine.h"
#include "remote_control.h"
#include "rmtcon_module.h"
#include "serial_link.h"
#include "kvo/outside_boxes.h"
#include "kvo/window.h"

namespace kvo::head {

class CRmtConMngrWnd : public HiddenWindow, private HeadEnginePorts, private RemoteControlPorts {
public:
    static constexpr int kControlId = 900001;
    CRmtConMngrWnd(KvoHWnd parent, RmtConModule& module);
    ~CRmtConMngrWnd() override;

    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    int startController(CameraHeadRecord* records);
    void reopenAfterConfiguration(int port);
    HeadEngine& engine() { return engine_; }
    RemoteControl& remote() { return remote_; }
    SerialLink& link() { return link_; }

private:
    // HeadEnginePorts and RemoteControlPorts.
    void sendFrame(uint8_t command, uint8_t p1, uint8_t p2) override;
    void setTimer(uintptr_t id, uint32_t intervalMs) override;
    void killTimer(uintptr_t id) override;
    void post(KvoHWnd window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    KvoHWnd uiParent() override;
    void reportToController(const uint8_t* message, int length) override;
    bool positionReportsAllowed() override;
    void sendToPeer(int slot, const uint8_t* data, int length) override;
    unsigned takeFromPeer(int slot, uint8_t* buffer) override;
    void messageBox(const char* text) override;
    std::optional<std::string> askPassword() override;
    bool linkOpen() override;

    RmtConModule& module_;
    SerialPortTable ports_;
    SerialLink link_;
    HeadEngine engine_;
    RemoteControl remote_;
    // Its notices stand beside whatever is open and close with the window.
    OutsideBoxes boxes_;
};

} // namespace kvo::head
