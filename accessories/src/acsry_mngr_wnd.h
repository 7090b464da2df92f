#pragma once
// The accessories' hidden manager window: the one window both kernels know. It takes the
// server's pushes (short messages), follows the peer kernel's file transfer notices, and owns
// every other window of the library: the open message windows, the mail box, the file send
// dialog and the transfer progress dialog. Owner: the user-interface thread that made it.
#include "acsry_module.h"
#include "acsry_requests.h"
#include "waiting_messages.h"
#include "kvo/outside_boxes.h"
#include "kvo/window.h"

#include <memory>
#include <string>
#include <vector>

namespace kvo::acsry {

class MessageDialog;
class MailBoxDialog;
class FileSendDialog;
class TransferProgressDialog;
class WaitingMessagesDialog;

class CAcsryMngrWnd : public kvo::HiddenWindow {
public:
    CAcsryMngrWnd(KvoHWnd parent, AcsryModule& module);
    ~CAcsryMngrWnd() override;

    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    // A send-mode message window, addressed to userId when given (UI text).
    MessageDialog* OpenMessageWindow(const std::string* userId);
    // A read-mode window for a message that arrived.
    MessageDialog* OpenReadWindow(const PushedMessage& message);
    // Opens the waiting message at the index in a read window, when fewer than the most read
    // windows are open; else nothing.
    MessageDialog* OpenWaitingMessage(std::size_t index);
    void CloseMessageWindowEntry(int key);
    int OpenMailBox();
    // Runs the compose dialog modally; true when the mail went out.
    bool RunMailCompose(const std::string& recipient, const std::string& title);
    void EnableMailBoxWindow(bool enable);
    // The progress dialog or the file send dialog when one is open (nothing is made then);
    // else a new file send dialog. The result is that of the busy notice to the hub.
    int OpenFileSendDialog(int slot, int mode);

    // Called by the windows the manager owns.
    void takeSend(int slot, const std::string& path, const std::string& fileName);
    void forget(MailBoxDialog* dialog);
    void forget(FileSendDialog* dialog);
    void forget(TransferProgressDialog* dialog);
    int sendSlot() const { return sendSlot_; }
    int receiveSlot() const { return receiveSlot_; }

    struct Entry {
        MessageDialog* window;
        int key;
        bool arrived = false; // opened by a message that arrived
    };
    const std::vector<Entry>& messageWindows() const { return windows_; }
    MailBoxDialog* mailBox() const { return mailBox_; }
    FileSendDialog* fileSendDialog() const { return fileSend_; }
    TransferProgressDialog* progressDialog() const { return progress_; }
    const ServerFrame& segment() const { return segment_; }
    const WaitingMessages& waitingMessages() const { return waiting_; }
    WaitingMessagesDialog* waitingDialog() const { return waitingDialog_; }
    std::size_t openReadWindows() const;

private:
    MessageDialog* addMessageWindow(MessageDialog* window, bool arrived);
    void waitForReadWindow(PushedMessage message);
    void updateWaitingDialog();
    // A pushed message, by what it costs: a refusal tells the user (a notice, the same one
    // merged); a first message is kept in a bounded queue for the hub; with reject mode on, an
    // ordinary one asks the server to send the refusal (waiting for the open notice box, once
    // per sender); else it opens a read window or waits, bounded, for one.
    void onMessageArrived();
    void startSendFile();
    void onSendProgress();
    void onReceiveProgress(int slot);
    // The outcome line, then the dialog closes after the delay.
    void finishProgress(const char* line);
    void placeReceivedFile();

    AcsryModule& module_;
    ServerFrame segment_{};
    std::vector<Entry> windows_;
    int nextKey_ = 1;
    MailBoxDialog* mailBox_ = nullptr;
    FileSendDialog* fileSend_ = nullptr;
    TransferProgressDialog* progress_ = nullptr;
    WaitingMessages waiting_;
    WaitingMessagesDialog* waitingDialog_ = nullptr;
    int sendSlot_ = -1;
    std::string sendPath_, sendFileName_;
    int receiveSlot_ = -1;
    int sendMode_ = 0, receiveMode_ = 0;
    std::string receivedFileName_;
    // What peers and the server cause: the boxes and the answers to send; they go with the window.
    OutsideBoxes boxes_;
    OutsideWork work_;
    // Held while the window lives: a save dialog's late answer finds out whether it still does.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace kvo::acsry
