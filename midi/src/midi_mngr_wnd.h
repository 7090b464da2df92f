#pragma once
// The MIDI manager window: hidden, registered with the peer kernel; it keeps the MIDI file list
// found at start-up, owns the player dialog and applies the control records peers send.
// Owner: the user-interface thread that made it.
#include "kvo/midi_control_record.h"
#include "kvo/window.h"
#include "midi_module.h"

namespace kvo::midi {

class CMidiPlayerDlg;

class CMidiMngrWnd : public kvo::HiddenWindow {
public:
    CMidiMngrWnd(KvoHWnd parent, MidiModule& module);
    ~CMidiMngrWnd() override;

    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    // 1 when the player dialog exists (made now or before) and was shown.
    int ShowPlayer(bool show);
    CMidiPlayerDlg* player() { return player_; }
    const MidiControlRecord& keptRecord() const { return kept_; }

private:
    void onDataArrived(int slot);
    void destroyPlayer();

    MidiModule& module_;
    CMidiPlayerDlg* player_ = nullptr;
    MidiControlRecord kept_{};
};

} // namespace kvo::midi
