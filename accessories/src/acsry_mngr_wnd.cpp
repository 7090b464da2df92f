/*
 * Routes every notice the two kernels post to this hidden window through onMessage. Server pushes
 * are taken into segment_ and parsed, and peer transfer notices drive a single progress dialog.
 * Message windows are listed in windows_ under keys from nextKey_. Read windows for arrived
 * messages are capped at kOpenReadWindowLimit; past that, messages queue in waiting_ and are shown
 * by a waiting dialog whose open button follows the count. A send runs in order:
 * OpenFileSendDialog, then takeSend stores the slot and path, then WM_ACSRYMNGR_START_SEND_FILE
 * hands them to the peer, then progress notices arrive.
 */
#include "acsry_mngr_wnd.h"

#include "file_send_dialog.h"
#include "kvo/peer_messages.h"
#include "kvo/program_path.h"
#include "kvo/event_origin.h"
#include "kvo/outside_boxes.h"
#include "kvo/program_end.h"
#include "kvo/prompter.h"
#include "kvo/server_protocol.h"
#include "kvo/text_codec.h"
#include "kvo/text_util.h"
#include "mail_box_dialog.h"
#include "mail_send_dialog.h"
#include "message_dialog.h"
#include "received_file.h"
#include "transfer_progress_dialog.h"
#include "waiting_messages_dialog.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace kvo::acsry {

namespace srv = kvo::server;

CAcsryMngrWnd::CAcsryMngrWnd(KvoHWnd parent, AcsryModule& module)
    : HiddenWindow(parent, ACSRY_MANAGER_CONTROL_ID), module_(module)
{
    // Registers this window with each port that is set so their notices reach onMessage;
    // acsryCleanup undoes this by passing 0.
    if (module_.peer)
        module_.peer->setManagerWindow(hwnd());
    if (module_.server)
        module_.server->setManagerWindow(hwnd());
}

CAcsryMngrWnd::~CAcsryMngrWnd()
{
    // Windows told first that they are no longer listed, so none reaches back into the list.
    std::vector<Entry> windows;
    // Emptying windows_ before the deletes means any CloseMessageWindowEntry reached while a
    // window is being deleted erases from an empty list, not from the vector being walked.
    windows.swap(windows_);
    for (const Entry& entry : windows) {
        entry.window->unlist();
        delete entry.window;
    }
    // The single dialogs are owned raw pointers, deleted here whether or not they are still shown.
    delete mailBox_;
    delete fileSend_;
    delete progress_;
    delete waitingDialog_;
}

MessageDialog* CAcsryMngrWnd::addMessageWindow(MessageDialog* window, bool arrived)
{
    // The entry copies the window's key so CloseMessageWindowEntry can find it by key alone;
    // arrived makes it count toward the read-window limit.
    windows_.push_back({window, window->key(), arrived});
    // A message the server pushed opens its window while the user may be typing elsewhere.
    if (arrived && kvo::fromOutsideNow())
        kvo::keepAnswerableBesideModals(window);
    window->show();
    return window;
}

MessageDialog* CAcsryMngrWnd::OpenMessageWindow(const std::string* userId)
{
    // Keys start at 1 and only increase, so no two listed windows share one; a null userId gives
    // an empty address.
    return addMessageWindow(new MessageDialog(*this, module_, nextKey_++, userId ? *userId : std::string()), false);
}

MessageDialog* CAcsryMngrWnd::OpenReadWindow(const PushedMessage& message)
{
    MessageDialog* window = addMessageWindow(new MessageDialog(*this, module_, nextKey_++, message), true);
    // The hub hears of every read window, and the waiting dialog's open button is rechecked
    // because this window now counts toward the limit.
    module_.postToHub(WM_HUB_MESSAGE_WINDOW_OPENED, 0);
    updateWaitingDialog();
    return window;
}

std::size_t CAcsryMngrWnd::openReadWindows() const
{
    // Only windows opened for arrived messages count; send-mode windows never use up the limit.
    return std::size_t(std::count_if(windows_.begin(), windows_.end(), [](const Entry& e) { return e.arrived; }));
}

void CAcsryMngrWnd::waitForReadWindow(PushedMessage message)
{
    // The waiting dialog is made for the first message that has to wait and is kept afterwards.
    if (!waitingDialog_)
        waitingDialog_ = new WaitingMessagesDialog(*this);
    waitingDialog_->appended(message);
    // add returns true when the bounded queue dropped its oldest message; the dialog is then given
    // waiting_.dropped() so its list stays in step with waiting_.
    if (waiting_.add(std::move(message)))
        waitingDialog_->droppedOldest(waiting_.dropped());
    updateWaitingDialog();
    if (waitingDialog_->isHidden())
        waitingDialog_->show();
}

MessageDialog* CAcsryMngrWnd::OpenWaitingMessage(std::size_t index)
{
    // The limit is checked before taking, so a refused open leaves the message queued.
    if (openReadWindows() >= kOpenReadWindowLimit)
        return nullptr;
    std::optional<PushedMessage> message = waiting_.take(index);
    if (!message)
        return nullptr;
    // The dialog's row is removed by the same index, so its rows must keep waiting_'s order.
    if (waitingDialog_)
        waitingDialog_->removed(int(index));
    return OpenReadWindow(*message);
}

void CAcsryMngrWnd::updateWaitingDialog()
{
    if (waitingDialog_)
        waitingDialog_->setCanOpen(openReadWindows() < kOpenReadWindowLimit);
}

void CAcsryMngrWnd::CloseMessageWindowEntry(int key)
{
    // Erases the entry with this key (at most one, as keys are unique); the window object itself
    // is not deleted here.
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [key](const Entry& e) { return e.key == key; }),
                   windows_.end());
    updateWaitingDialog();
}

int CAcsryMngrWnd::OpenMailBox()
{
    // An open mail box is reused: 1 without making or showing another.
    if (mailBox_)
        return 1;
    mailBox_ = new MailBoxDialog(*this, module_);
    mailBox_->show();
    // 1 only if the new window actually became visible; the pointer is kept either way.
    return mailBox_->isVisible() ? 1 : 0;
}

bool CAcsryMngrWnd::RunMailCompose(const std::string& recipient, const std::string& title)
{
    // The dialog lives on the stack: exec blocks in its own loop until it closes, and the dialog
    // is destroyed on return.
    MailSendDialog dialog(module_, recipient, title);
    return dialog.exec() == QDialog::Accepted;
}

void CAcsryMngrWnd::EnableMailBoxWindow(bool enable)
{
    if (mailBox_)
        mailBox_->setEnabled(enable);
}

int CAcsryMngrWnd::OpenFileSendDialog(int slot, int mode)
{
    // One transfer at a time: an open send dialog or a live progress dialog gives 0 and posts no
    // busy notice.
    if (progress_ || fileSend_)
        return 0;
    fileSend_ = new FileSendDialog(*this, module_, slot);
    sendMode_ = mode;
    if (mode == 1)
        fileSend_->setWindowTitle("Presentation File Transfer");
    fileSend_->show();
    // With no hub set postToHub fails, so the result is 0 even though the dialog is shown.
    return module_.postToHub(WM_HUB_FILE_TRANSFER_BUSY, 1) ? 1 : 0;
}

void CAcsryMngrWnd::takeSend(int slot, const std::string& path, const std::string& fileName)
{
    // Only stored here; nothing is sent until WM_ACSRYMNGR_START_SEND_FILE arrives and
    // startSendFile reads these.
    sendSlot_ = slot;
    sendPath_ = path;
    sendFileName_ = fileName;
}

void CAcsryMngrWnd::forget(MailBoxDialog* dialog)
{
    // Cleared only when the pointer matches, so a stale dialog cannot clear the slot of a newer
    // one.
    if (mailBox_ == dialog)
        mailBox_ = nullptr;
}

void CAcsryMngrWnd::forget(FileSendDialog* dialog)
{
    if (fileSend_ == dialog)
        fileSend_ = nullptr;
}

void CAcsryMngrWnd::forget(TransferProgressDialog* dialog)
{
    if (progress_ == dialog) {
        progress_ = nullptr;
        // The close timer stops together with the dialog, so a later tick cannot delete a progress
        // dialog made after this one.
        kvo::killTimer(hwnd(), PROGRESS_CLOSE_TIMER);
    }
}

void CAcsryMngrWnd::onMessageArrived()
{
    // takeSegment fills segment_ with the oldest push; with no server port or an empty queue the
    // notice is ignored.
    if (!module_.server || !module_.server->takeSegment(segment_))
        return;
    module_.requests->takePushed(segment_);
    const PushedMessage message = ParsePushedMessage(module_.requests->fields());
    if (message.kind == KIND_FIRST) {
        // Sizes: the id gets at most 63 of its 64 bytes and the text at most 4160 - 64 - 1 = 4095,
        // so both end in a zero from the zeroed entry.
        FirstMessageEntry entry{};
        std::memcpy(entry.data(), message.sender.data(), std::min(message.sender.size(), FIRST_MESSAGE_ID_SIZE - 1));
        std::memcpy(entry.data() + FIRST_MESSAGE_ID_SIZE, message.text.data(),
                    std::min(message.text.size(), entry.size() - FIRST_MESSAGE_ID_SIZE - 1));
        // Nothing may ever take them: past the bound the oldest go.
        if (module_.firstMessages.size() >= kFirstMessageLimit)
            module_.firstMessages.pop_front();
        module_.firstMessages.push_back(entry);
        module_.postToHub(WM_HUB_FIRST_MESSAGE_QUEUED, 0);
    } else if (message.kind == KIND_REJECTION) {
        // A flood of refusals from one sender stands as one box.
        boxes_.show({REFUSAL_NOTICE, kvo::lowerAscii(message.sender), RejectionText(kvo::fromAnsi(message.sender)),
                     "kavuno", kvo::MB_OK | kvo::MB_ICONINFORMATION, {}});
    } else if (message.kind == KIND_ORDINARY && module_.rejectMode) {
        // The answer costs a request: one waits per sender, and a flood is answered a turn apiece.
        AcsryModule* module = &module_;
        // The key is the prefix plus the lowercased sender, so senders differing only in case
        // share one pending refusal; the task captures the module and its own copy of the sender,
        // not this window.
        work_.later(std::string(AUTO_REFUSAL_WORK) + kvo::lowerAscii(message.sender),
                              [module, sender = message.sender] {
                                  module->requests->SendMessageRequest(
                                      makeMessageRecord(sender, KIND_REJECTION, RejectionText(sender), false));
                              });
    } else if (openReadWindows() >= kOpenReadWindowLimit || !waiting_.messages().empty()) {
        // Kept in arrival order: while others wait, a new one waits behind them.
        waitForReadWindow(message);
    } else {
        // Reached only under the limit with nothing waiting, so arrival order is kept.
        OpenReadWindow(message);
    }
}

void CAcsryMngrWnd::startSendFile()
{
    char path[SEND_PATH_SIZE] = {};
    // Into the zeroed 512-byte buffer at most 511 bytes are copied, so a longer path is cut short
    // and still ends in a zero, as the peer port expects.
    std::strncpy(path, sendPath_.c_str(), sizeof path - 1);
    if (module_.peer)
        module_.peer->sendFile(sendSlot_, path, sendMode_);
}

void CAcsryMngrWnd::onSendProgress()
{
    int percent = 0, size = 0;
    // The first progress notice of a send makes the dialog, its file line with the size in K, and
    // the busy notice; later notices only update the percentage.
    if (!progress_) {
        progress_ = new TransferProgressDialog(*this, module_, TransferProgressDialog::Sending);
        progress_->setWindowTitle("Sending a file...");
        progress_->show();
        module_.peer->sendProgress(sendSlot_, &percent, &size);
        progress_->setFileLine(kvo::fromAnsi(sendFileName_) + "(" + std::to_string(size) + "K)");
        module_.postToHub(WM_HUB_FILE_TRANSFER_BUSY, 1);
    }
    module_.peer->sendProgress(sendSlot_, &percent, &size);
    progress_->setProgress(percent, "(" + std::to_string(percent) + ")% Sending...");
}

void CAcsryMngrWnd::onReceiveProgress(int slot)
{
    int percent = 0, size = 0;
    if (!progress_) {
        progress_ = new TransferProgressDialog(*this, module_, TransferProgressDialog::Receiving);
        progress_->show();
        module_.postToHub(WM_HUB_FILE_TRANSFER_BUSY, 1);
        // The slot of the first notice is kept; later notices read progress from receiveSlot_,
        // whatever their lParam says.
        receiveSlot_ = slot;
        char sender[RECEIVE_SENDER_SIZE] = {}, name[RECEIVE_NAME_SIZE] = {};
        module_.peer->receiveFileName(slot, sender, name);
        // strnlen keeps the name within its 512 bytes even when the kernel left no zero.
        receivedFileName_.assign(name, strnlen(name, sizeof name));
        module_.peer->receiveProgress(slot, &percent, &size);
        progress_->setFileLine(kvo::fromAnsi(receivedFileName_) + "(" + std::to_string(size) + "K)");
        progress_->setWindowTitle(QString::fromStdString("Receiving from [" +
                                                         kvo::fromAnsi(std::string_view(sender, strnlen(sender, sizeof sender))) +
                                                         "]..."));
    }
    module_.peer->receiveProgress(receiveSlot_, &percent, &size);
    // "수신중..." kept in the code page the system's texts use.
    progress_->setProgress(percent, "(" + std::to_string(percent) + ")% " + kvo::fromAnsi("\xBC\xF6\xBD\xC5\xC1\xDF..."));
}

void CAcsryMngrWnd::finishProgress(const char* line)
{
    // Without a progress dialog the outcome is dropped and no timer starts.
    if (!progress_)
        return;
    progress_->setMessageLine(line);
    // The dialog stays up for kProgressCloseDelay (2000 as declared) so the outcome can be read;
    // the WM_TIMER branch then deletes it.
    kvo::setTimer(hwnd(), PROGRESS_CLOSE_TIMER, kvo::intervalMs(kProgressCloseDelay));
}

void CAcsryMngrWnd::placeReceivedFile()
{
    const std::string download = GetProgramPath(FOLDER_DOWNLOAD);
    const std::string name = kvo::fromAnsi(receivedFileName_);
    // A presentation (mode 1 from WM_ACSRYMNGR_RECEIVE_STARTED) goes to the presentation folder at
    // once with no dialog; the observer gets the placed path or 0.
    if (receiveMode_ == 1) {
        const auto placed = PlaceReceivedFile(receiveMode_, download, name, GetProgramPath(FOLDER_PRESENTATION), {});
        module_.observe("placed", placed ? 1 : 0, placed ? *placed : std::string());
        return;
    }
    // The dialog starts in the user's desktop folder (or home), never in the download folder the
    // file is in already, nor in the program's working folder. A peer's transfer ended it: it
    // runs no loop of its own, and its answer reaches nothing once the window went.
    const std::string suggested = SaveSuggestion(name, DesktopFolder(), HomeFolder());
    // A weak copy of alive_: once the window is destroyed the copy expires, and a late answer
    // returns without touching the module.
    std::weak_ptr<int> alive = alive_;
    AcsryModule* module = &module_;
    // Standing alone: the progress window it came from closes by itself meanwhile.
    module_.chooser->saveFileLater(nullptr, "Save", suggested, "FILE(*.*)|*.*|ALL FILE(*.*)|*.*|",
                                   [alive, module, download, name](std::optional<std::string> chosen) {
                                       if (alive.expired())
                                           return;
                                       // On cancel this code moves nothing and reports 0 with
                                       // empty text.
                                       const auto placed =
                                           chosen ? MoveReceivedFile(download, name, *chosen) : std::nullopt;
                                       module->observe("placed", placed ? 1 : 0, placed ? *placed : std::string());
                                   });
}

intptr_t CAcsryMngrWnd::onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case WM_ACSRYMNGR_PEERS_CHANGED:
        // The cached own id is refreshed whenever the peer list changes.
        if (module_.peer)
            module_.ownUserId = module_.peer->ownUserId();
        return 1;
    case WM_ACSRYMNGR_START_SEND_FILE:
        startSendFile();
        return 1;
    case WM_ACSRYMNGR_NEW_MAIL:
        RunMailCompose({}, {});
        return 1;
    case srv::WM_ACSRYMNGR_SERVER_SEGMENT:
    case srv::WM_ACSRYMNGR_MAIL_SEGMENT:
    case srv::WM_ACSRYMNGR_MAIL_BODY:
    case srv::WM_ACSRYMNGR_SHOW_MAILBOX:
        // Taken off the queue and dropped: a pushed mail body has no fetch waiting for it.
        if (module_.server)
            module_.server->takeSegment(segment_);
        return 1;
    case srv::WM_ACSRYMNGR_MESSAGE_ARRIVED: {
        // Once the program is ending a message is dropped: an answer would wait on the server.
        if (kvo::programEnding()) {
            if (module_.server)
                module_.server->takeSegment(segment_);
            return 1;
        }
        // Held while onMessageArrived runs, so fromOutsideNow in addMessageWindow can tell a
        // pushed window from one the user opened.
        const kvo::FromOutside pushed;
        onMessageArrived();
        return 1;
    }
    case WM_ACSRYMNGR_SEND_PROGRESS:
        onSendProgress();
        return 1;
    case WM_ACSRYMNGR_SEND_REJECTED: {
        boxes_.show({"file-send-rejected", {}, "Rejected...", "File send", kvo::MB_OK | kvo::MB_ICONINFORMATION, {}});
        // A refusal only clears the busy state; no progress line is written.
        module_.postToHub(WM_HUB_FILE_TRANSFER_BUSY, 0);
        return 1;
    }
    case WM_ACSRYMNGR_SEND_FAILED:
        module_.postToHub(WM_HUB_FILE_TRANSFER_BUSY, 0);
        finishProgress("Failed...");
        return 1;
    case WM_ACSRYMNGR_SEND_CANCELLED:
        module_.postToHub(WM_HUB_FILE_TRANSFER_BUSY, 0);
        finishProgress("Cancel...");
        return 1;
    case WM_ACSRYMNGR_SEND_COMPLETED:
        finishProgress("Completed...");
        return 1;
    case WM_ACSRYMNGR_RECEIVE_STARTED:
        // lParam is the receive mode that placeReceivedFile later reads; an incoming transfer
        // closes any open file send dialog.
        receiveMode_ = int(lParam);
        delete fileSend_;
        return 1;
    case WM_ACSRYMNGR_RECEIVE_PROGRESS:
        onReceiveProgress(int(lParam));
        return 1;
    case WM_ACSRYMNGR_RECEIVE_CANCELLED:
        finishProgress("Cancel...");
        return 1;
    case WM_ACSRYMNGR_RECEIVE_FAILED:
        finishProgress("Failed...");
        return 1;
    case WM_ACSRYMNGR_RECEIVE_COMPLETED:
        // Placing needs receivedFileName_, which is set only when a progress notice made the
        // dialog.
        if (progress_) {
            placeReceivedFile();
            finishProgress("Completed...");
        }
        return 1;
    case kvo::WM_TIMER:
        // Only the progress timer is handled, and it is killed first so it fires once.
        if (wParam == PROGRESS_CLOSE_TIMER) {
            kvo::killTimer(hwnd(), PROGRESS_CLOSE_TIMER);
            delete progress_;
        }
        return 1;
    default:
        // Messages not listed return 0; every handled one returns 1.
        return 0;
    }
}

} // namespace kvo::acsry
