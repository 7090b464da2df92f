/*
 * Drives the player dialog through PlayerView and one Sequencer. User actions select, play, stop
 * or change tempo locally and then send a control record to peers. ApplyRecord does the same for
 * peers' records without sending anything back. OnInitDialog must run first: it makes the
 * sequencer, whose end-of-song notice is posted to the manager window, which calls OnPlayEnded. A
 * wrapped output opener records why an output failed, and Play reports that at most once until an
 * output opens again.
 */
#include "midi_player.h"

#include "kvo/prompter.h"
#include "kvo/window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kvo::midi {
namespace {
constexpr double kMaxBpm = 1000.0;
// The lowest bpm is the one whose quarter note lasts kMaxTempo microseconds. Clamping bpm to this
// range keeps 60000000 / bpm within what the stream accepts.
constexpr double kMinBpm = 60000000.0 / kMaxTempo;

// A text field of a record: up to its zero, never past the field.
std::string fieldText(const char (&field)[kMidiPathSize])
{
    // strnlen stops at 260, so a field with no zero yields all 260 bytes instead of reading on.
    return std::string(field, strnlen(field, kMidiPathSize));
}
} // namespace

// Only "%s" is replaced. Example: " \"%s\"  play" with "song.mid" gives " \"song.mid\"  play". A
// lone '%' is copied as it stands.
std::string statusText(const char* format, const std::string& name)
{
    std::string out;
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            out += name;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string tempoText(double bpm)
{
    char text[64];
    // One decimal: 120 gives "120.0" and 95.5 gives "95.5".
    std::snprintf(text, sizeof text, "%2.1f", bpm);
    return text;
}

std::string outputFailureText(const std::string& why)
{
    return "The song cannot be played: no MIDI output could be opened (" + (why.empty() ? std::string("none is set") : why) +
           ").\nChoose another output with \"Output\" in the section [MIDI Device] of kavuno.ini, or with "
           "KAVUNO_MIDI_OUT (fluidsynth, alsa:CLIENT:PORT or record).";
}

MidiPlayer::MidiPlayer(MidiModule& module, PlayerView& view) : module_(module), view_(view) {}

MidiPlayer::~MidiPlayer() = default;

void MidiPlayer::OnInitDialog()
{
    view_.updateButtons(state_);
    // The sequencer is made only while the state is PLAYER_NONE.
    if (state_ == PLAYER_NONE) {
        const KvoHWnd manager = module_.managerWindow;
        // A copy of the devices whose opener is wrapped, so each open sets outputFailed_ and
        // outputError_ from the real opener's result.
        SequencerDevices devices = module_.devices;
        // The sequencer opens the output on this thread when a song starts; its reason is kept
        // so that Play can tell it.
        devices.openOut = [this, open = module_.devices.openOut](std::string* error) -> std::unique_ptr<MidiOut> {
            std::string why;
            std::unique_ptr<MidiOut> out = open ? open(&why) : nullptr;
            outputFailed_ = !out;
            outputError_ = why;
            if (error)
                *error = why;
            return out;
        };
        sequencer_ = std::make_unique<Sequencer>(
            [manager](uintptr_t flags) { kvo::postMessage(manager, WM_MIDIMNGR_PLAY_ENDED, 0, intptr_t(flags)); },
            std::move(devices));
    }
    view_.fillList(module_.files);
    view_.setListSelection(selectedIndex_);
    view_.setAutoRunChecked(module_.autoRun != 0);
}

int MidiPlayer::Select(int index)
{
    // The index is stored even when out of range, and OnInitDialog restores that row.
    selectedIndex_ = index;
    if (index < 0 || index >= int(module_.files.size()))
        return 0;
    const MidiFileEntry& entry = module_.files[std::size_t(index)];
    name_ = entry.name;
    path_ = entry.path;
    // A nonzero result from AttemptFileOpen counts as failure, and the state stays as it was.
    if (path_.empty() || !sequencer_ || sequencer_->AttemptFileOpen(path_) != 0)
        return 0;
    state_ = PLAYER_SELECTED;
    view_.updateButtons(state_);
    return 1;
}

int MidiPlayer::Play()
{
    // The view's current row decides whether Play may run, not selectedIndex_.
    if (view_.listSelection() < 0 || !sequencer_)
        return 0;
    // Cleared first so that only an output opened during this call, and failing, raises the
    // report. A play that fails for another reason does not.
    outputFailed_ = false;
    if (sequencer_->seqPlayAll() != 0) {
        if (outputFailed_)
            tellOutputFailure();
        return 0;
    }
    // A successful play re-arms the once-only output failure box.
    module_.outputFailureTold = false;
    showTempo();
    state_ = PLAYER_PLAYING;
    view_.updateButtons(state_);
    return 1;
}

int MidiPlayer::Stop()
{
    if (!sequencer_ || sequencer_->seqStop() != 0)
        return 0;
    state_ = PLAYER_STOPPED;
    view_.updateButtons(state_);
    return 1;
}

void MidiPlayer::OnPlayEnded()
{
    // A notice of a song that was stopped may arrive after the next one has started.
    if (sequencer_ && sequencer_->state() == SEQ_S_PLAYING)
        return;
    state_ = PLAYER_STOPPED;
    view_.updateButtons(state_);
}

void MidiPlayer::tellOutputFailure()
{
    setStatus(" \"%s\"  cannot be played");
    if (module_.outputFailureTold)
        return;
    // Marked before the box is shown: records that arrive while it is open must not raise another.
    module_.outputFailureTold = true;
    kvo::prompter().messageBox(module_.managerWindow, outputFailureText(outputError_), "MIDI Player",
                               MB_OK | MB_ICONWARNING);
}

void MidiPlayer::showTempo()
{
    uint32_t us = 0;
    // With no tempo, or a tempo of 0, the shown tempo is left as it was, and the division never
    // sees zero.
    if (!sequencer_->getTempo(us) || us == 0)
        return;
    tempo_ = 60000000.0 / us;
    view_.showTempo(tempoText(tempo_));
}

void MidiPlayer::setStatus(const char* format)
{
    status_ = statusText(format, name_);
    view_.showStatus(status_);
}

void MidiPlayer::send(int32_t command, int32_t argument, bool withFile)
{
    // Zero-filled, so both texts end within their fields and nothing stale goes out.
    MidiControlRecord record{};
    record.command = command;
    record.argument = argument;
    if (withFile) {
        // At most 259 bytes are copied, so the last byte stays zero. A 300-byte path goes out cut
        // to 259.
        std::memcpy(record.path, path_.data(), std::min(path_.size(), kMidiPathSize - 1));
        std::memcpy(record.name, name_.data(), std::min(name_.size(), kMidiPathSize - 1));
    }
    if (module_.kernel)
        module_.kernel->send(&record, int(sizeof record), &module_.sendInfo);
}

void MidiPlayer::onSelectionChanged()
{
    const int index = view_.listSelection();
    if (index == -1)
        return;
    if (!Select(index)) {
        // The file is damaged, or too large to be read without stalling this window.
        if (index < int(module_.files.size()))
            setStatus(" \"%s\"  cannot be played");
        return;
    }
    // Peers get the sender's list index too, but match the file by the name field.
    send(MIDI_CMD_SELECT, index, true);
    setStatus(" \"%s\"  select");
    view_.focusList();
}

void MidiPlayer::onPlayClicked()
{
    if (!Play())
        return;
    // Peers are told only after the local play started. The play record carries no file: receivers
    // use the select they kept.
    send(MIDI_CMD_PLAY, 0, false);
    setStatus(" \"%s\"  play");
}

void MidiPlayer::onStopClicked()
{
    if (Stop())
        setStatus(" \"%s\" Stop");
}

void MidiPlayer::onTempoDelta(int delta)
{
    // Kept within what the stream can play: no zero or negative tempo.
    tempo_ = std::clamp(delta < 0 ? tempo_ + 1 : tempo_ - 1, kMinBpm, kMaxBpm);
    const uint32_t us = clampTempo(uint64_t(60000000.0 / tempo_));
    if (sequencer_)
        sequencer_->setTempo(us);
    view_.showTempo(tempoText(tempo_));
    send(MIDI_CMD_TEMPO, int32_t(us), false);
}

void MidiPlayer::onAutoRunClicked()
{
    // The manager checks this flag on every arriving record.
    module_.autoRun = module_.autoRun ? 0 : 1;
}

void MidiPlayer::ApplyRecord(const MidiControlRecord& record)
{
    switch (record.command & 0x107) {
    case MIDI_CMD_SELECT: {
        // A select arriving while a song plays is ignored, so the running song is not replaced.
        if (state_ == PLAYER_PLAYING)
            break;
        const std::string wanted = fieldText(record.name);
        int row = -1;
        // The first entry in scan order with an equal lower-case name wins when the same name
        // appears in several folders.
        for (std::size_t i = 0; i < module_.files.size(); ++i)
            if (module_.files[i].name == wanted) {
                row = int(i);
                break;
            }
        if (row < 0) {
            // Clearing the row also makes a following Play return 0, since Play needs a selected
            // row.
            view_.setListSelection(-1);
            setStatus(" \"%s\"  file not found");
            break;
        }
        view_.setListSelection(row);
        setStatus(Select(row) ? " \"%s\"  select" : " \"%s\"  Not exist");
        break;
    }
    case MIDI_CMD_PLAY:
        // A play is ignored while playing. A failed Play leaves the status as Play set it.
        if (state_ != PLAYER_PLAYING && Play())
            setStatus(" \"%s\"  play");
        break;
    default:
        break;
    }
    // The status is shown even when this record changed nothing.
    view_.showStatus(status_);
}

void MidiPlayer::close()
{
    if (state_ != PLAYER_NONE) {
        state_ = PLAYER_NONE;
        // The song is stopped only when a sequencer was in use, that is, when the state was not
        // PLAYER_NONE.
        if (sequencer_)
            sequencer_->seqStop();
    }
    sequencer_.reset();
    // The manager window deletes the dialog when this message arrives, after this call has
    // returned.
    kvo::postMessage(module_.managerWindow, WM_MIDIMNGR_PLAYER_CLOSED, 0, 0);
}

} // namespace kvo::midi
