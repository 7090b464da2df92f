#pragma once
// Remote control between peers. The owning side checks a requester's password, keeps at most
// one controller, runs that controller's records on the own head and forwards the head's
// reports to it; the requesting side asks for control and follows the owner's answers and
// reports in its record of that peer's head. Messages go through the peer kernel as camera head
// messages (a kind byte, then little-endian int32 fields). Plain code behind RemoteControlPorts.
// Owner: the manager window's thread.
#include "head_engine.h"
#include "head_settings.h"
#include "kvo/camera_head_record.h"
#include "kvo/window_handle.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kvo::head {

class RemoteControlPorts {
public:
    virtual ~RemoteControlPorts() = default;
    virtual void sendToPeer(int slot, const uint8_t* data, int length) = 0;
    // Takes the slot's oldest message into buffer (4096 bytes); its length, 0 when none.
    virtual unsigned takeFromPeer(int slot, uint8_t* buffer) = 0;
    virtual void post(KvoHWnd window, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    virtual void setTimer(uintptr_t id, uint32_t intervalMs) = 0;
    virtual void killTimer(uintptr_t id) = 0;
    virtual void messageBox(const char* text) = 0;
    // The Connect dialog: the typed password, or nothing when cancelled.
    virtual std::optional<std::string> askPassword() = 0;
    virtual bool linkOpen() = 0;
    virtual KvoHWnd uiParent() = 0;
};

// A peer's record, made safe to run: only a full record is taken; the preset index, the
// targets, positions, path, step, tick interval and mode are brought into the head's bounds;
// the notify window stays the local one.
std::optional<CameraHeadRecord> decodePeerRecord(const uint8_t* data, unsigned length, const HeadEngine& engine);

class RemoteControl {
public:
    RemoteControl(RemoteControlPorts& ports, HeadEngine& engine, HeadSettings& settings)
        : ports_(ports), engine_(engine), settings_(settings)
    {
    }

    void setLocalControlWindow(KvoHWnd window) { localControl_ = window; }
    int controller() const { return controller_; }
    int connectResult() const { return connectResult_; }

    // A camera head message arrived from slot (WM_RMTCONMNGR_DATA_ARRIVED).
    void onDataArrived(int slot);
    void onMessage(int slot, const uint8_t* data, unsigned length);
    void onTimer(uintptr_t id);

    // Owner side.
    void reportToController(const uint8_t* message, int length);
    void endControl();                   // BvRmtCon_CtlDisconnect
    void peerLeft(int slot);             // BvRmtCon_IsControlUserDisconnect
    void remoteControlTurnedOff();       // after the Configuration dialog
    void sendRecord(int slot, const CameraHeadRecord& record);

    // Requesting side (BvRmtCon_ConnectRmtControl).
    void connect(KvoHWnd notify, int slot);

private:
    void send(int slot, const uint8_t* data, int length);
    void sendKind(int slot, uint8_t kind);
    void takeControl(int slot, const uint8_t* data, unsigned length);
    void controllerChanged(int slot);
    void report();
    CameraHeadRecord* peerEntry(int slot);

    RemoteControlPorts& ports_;
    HeadEngine& engine_;
    HeadSettings& settings_;
    int controller_ = -1;
    KvoHWnd localControl_ = 0;
    KvoHWnd connectNotify_ = 0;
    int connectResult_ = 0;
    int waitTicks_ = 0;
    int askedSlot_ = -1; // the peer whose head this user asked to control
    std::array<bool, 9> wrongPending_{};
};

} // namespace kvo::head
