#pragma once
// The player dialog's logic: the state, the sequencer, what the buttons, the list and the tempo
// spinner do, and how a peer's record is applied. The Qt dialog shows it (PlayerView).
// Owner: the user-interface thread.
#include "kvo/midi_control_record.h"
#include "midi_module.h"
#include "kvo/sequencer/sequencer.h"

#include <memory>
#include <string>

namespace kvo::midi {

enum PlayerState : int { PLAYER_NONE = 0, PLAYER_SELECTED = 1, PLAYER_PLAYING = 2, PLAYER_STOPPED = 3 };

// The controls of the dialog as the logic drives them.
class PlayerView {
public:
    virtual ~PlayerView() = default;
    // Enables the controls of a state (everything else disabled).
    virtual void updateButtons(int state) = 0;
    virtual void fillList(const std::vector<MidiFileEntry>& files) = 0;
    virtual int listSelection() const = 0;
    virtual void setListSelection(int row) = 0; // -1 clears it
    virtual void setAutoRunChecked(bool checked) = 0;
    virtual void showTempo(const std::string& text) = 0;
    virtual void showStatus(const std::string& text) = 0;
    virtual void focusList() = 0;
};

class MidiPlayer {
public:
    MidiPlayer(MidiModule& module, PlayerView& view);
    ~MidiPlayer();

    void OnInitDialog();
    int Select(int index);
    int Play();
    int Stop();
    void ApplyRecord(const MidiControlRecord& record);
    void OnPlayEnded();

    // Gestures.
    void onSelectionChanged();
    void onPlayClicked();
    void onStopClicked();
    void onTempoDelta(int delta);
    void onAutoRunClicked();
    // Cancel or the close box: stops, frees the sequencer and tells the manager window.
    void close();

    int state() const { return state_; }
    double tempo() const { return tempo_; }
    const std::string& status() const { return status_; }
    const std::string& name() const { return name_; }
    Sequencer* sequencer() { return sequencer_.get(); }

private:
    void send(int32_t command, int32_t argument, bool withFile);
    void setStatus(const char* format);
    void showTempo();
    // Says why nothing plays when the MIDI output could not be opened.
    void tellOutputFailure();

    MidiModule& module_;
    PlayerView& view_;
    std::unique_ptr<Sequencer> sequencer_;
    int state_ = PLAYER_NONE;
    std::string path_, name_;
    double tempo_ = 0;
    int selectedIndex_ = -1;
    std::string status_;
    // Why the MIDI output did not open at the last Play; empty when it opened or was not asked.
    std::string outputError_;
    bool outputFailed_ = false;
};

// What the player says when no MIDI output can be opened; why: the output's own reason.
std::string outputFailureText(const std::string& why);

// " \"%s\"  select" and its kin, with the name in place of %s.
std::string statusText(const char* format, const std::string& name);
// "%2.1f" of a tempo in beats per minute.
std::string tempoText(double bpm);

} // namespace kvo::midi
