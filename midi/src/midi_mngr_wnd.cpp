/*
 * A hidden window, registered with the peer kernel, that turns kernel notices into player actions.
 * On a data notice it takes a record from the kernel slot and keeps select records. On a full play
 * record it replays the kept select and then the play into the player, making the dialog if
 * needed. It also relays end-of-song notices and destroys the dialog when that dialog posts that
 * it closed.
 */
#include "midi_mngr_wnd.h"

#include "kvo/paths.h"
#include "kvo/peer_messages.h"
#include "kvo/program_path.h"
#include "midi_player_dlg.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kvo::midi {

CMidiMngrWnd::CMidiMngrWnd(KvoHWnd parent, MidiModule& module)
    : HiddenWindow(parent, kMidiManagerControlId), module_(module)
{
    module_.managerWindow = hwnd();
    if (module_.kernel)
        module_.kernel->setManagerWindow(hwnd());
    // Auto Run is turned back on at each start-up, and the file list is rebuilt from the MIDI
    // folder.
    module_.autoRun = 1;
    module_.files.clear();
    ScanMidiFolder(GetProgramPath(FOLDER_MIDI), module_.files);
}

CMidiMngrWnd::~CMidiMngrWnd()
{
    module_.files.clear();
    destroyPlayer();
    module_.managerWindow = 0;
}

void CMidiMngrWnd::destroyPlayer()
{
    delete player_;
    // Nulled so the next ShowPlayer makes a new dialog instead of reusing a deleted one.
    player_ = nullptr;
}

int CMidiMngrWnd::ShowPlayer(bool show)
{
    // An existing dialog is neither made again nor shown again.
    if (player_)
        return 1;
    player_ = new CMidiPlayerDlg(module_);
    if (show)
        player_->show();
    return 1;
}

void CMidiMngrWnd::onDataArrived(int slot)
{
    std::vector<uint8_t> buffer(4096);
    unsigned length = 0;
    int privateFlag = 0;
    if (!module_.kernel || !module_.kernel->take(slot, buffer.data(), &length, &privateFlag))
        return;
    // The length is capped at the buffer size, so the observer and memcpy never read past the 4096
    // bytes.
    length = std::min<unsigned>(length, unsigned(buffer.size()));
    if (module_.recordObserver)
        module_.recordObserver(slot, buffer.data(), length);
    // A record shorter than 4 bytes has no full command field and is dropped. So is every record
    // while Auto Run is off, though the observer has already seen it.
    if (!module_.autoRun || length < 4)
        return;
    // Only the bytes that came are read; a short record's missing bytes are zero.
    MidiControlRecord record{};
    std::memcpy(&record, buffer.data(), std::min<std::size_t>(length, sizeof record));
    if (record.command == MIDI_CMD_SELECT) {
        // A select is only remembered here. Example: select "a.mid", then play: the play applies
        // the kept select first, so the player picks the file by name and then starts it.
        kept_ = record;
    } else if (record.command == MIDI_CMD_PLAY) {
        // Only a play record of exactly 528 bytes is applied. Tempo records and other commands are
        // not acted on here.
        if (ShowPlayer(true) && length == sizeof(MidiControlRecord)) {
            player_->player().ApplyRecord(kept_);
            player_->player().ApplyRecord(record);
        }
    }
}

intptr_t CMidiMngrWnd::onMessage(uint32_t message, uintptr_t, intptr_t lParam)
{
    switch (message) {
    case WM_MIDIMNGR_DATA_ARRIVED:
        // lParam carries the kernel slot the data arrived in.
        onDataArrived(int(lParam));
        return 1;
    case WM_MIDIMNGR_PLAY_ENDED:
        if (player_)
            player_->player().OnPlayEnded();
        return 1;
    case WM_MIDIMNGR_PLAYER_CLOSED:
        destroyPlayer();
        return 1;
    default:
        return 0;
    }
}

} // namespace kvo::midi
