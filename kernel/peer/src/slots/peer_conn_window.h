#pragma once
// The per-slot connection window: runs one slot's control logic on the user-interface thread.
// The receive side files each control command and heartbeat of the slot and posts a notice
// here; the window carries out the handshake steps, answers requests (by itself while
// auto-answer is on, else through the prompter's Connect Request dialog), reacts to reply
// time-outs, sends the own request and the disconnect, and turns heartbeats into echoes and
// traffic levels.
#include "wire/control_commands.h"
#include "kvo/prompter.h"
#include "kvo/window.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kvo::peer {

class PeerKernel;

inline constexpr int CHILD_ID_PEER_CONN_WND = 200001;
inline constexpr uint32_t WM_PEERCONN_SEND_REQUEST = 32979;

// The parts of a slot's control logic that belong to the file transfer.
class SlotFileTransfer {
public:
    virtual ~SlotFileTransfer() = default;
    // A file-transfer command (81 to 142) received from the slot.
    virtual void onCommand(int slot, const ControlCommand& command) = 0;
    // A window message of the file transfer; false when it is not one.
    virtual bool onMessage(int slot, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    // The connection ends: a running send or receive of the slot fails.
    virtual void endTransfer(int slot) = 0;
};

class CPeerConnWnd : public HiddenWindow {
public:
    enum : uintptr_t { TIMER_STATS = 0, TIMER_VOICE_LINK = 1 };

    CPeerConnWnd(PeerKernel& kernel, KvoHWnd parent, int slot);
    ~CPeerConnWnd() override;
    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    int slot() const { return slot_; }
    const std::string& peerAlias() const { return alias_; }
    bool requestDialogOpen() const { return dialogOpen_; }

private:
    void controlCommand();
    void heartbeat();
    void connectRequest(const ControlCommand& command);
    void requestAnswered(const ControlCommand& command);
    void refusalReceived(int32_t code);
    void accept(bool throughDialog);
    void refuse();
    void askUser();
    void closeDialog(bool cancelAnswerTimeout);
    // Sends the own request (2, or 161 when turning round), arms its time-out and tells the
    // community manager.
    void sendRequest(int32_t code);
    void disconnect();
    void connectionEnded();
    void announceFlags();
    void takeAlias(const ControlCommand& command);
    void scheduleVoiceLink();
    void sendVoiceLink();
    void closeAndReset();

    PeerKernel& kernel_;
    const int slot_;
    std::string alias_;
    bool dialogOpen_ = false;
    // Answers of a dialog that was since replaced or timed out are ignored.
    uint32_t dialogGeneration_ = 0;
    std::shared_ptr<PromptWithdrawal> dialog_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace kvo::peer
