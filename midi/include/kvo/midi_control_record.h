#pragma once
// The MIDI control record: what a player sends every peer (through the peer kernel, exactly
// 528 bytes, little-endian) when its user selects a file, plays it or changes the tempo.
#include <cstddef>
#include <cstdint>

#ifdef __cplusplus
namespace kvo::midi {
#endif

enum : int32_t {
    MIDI_CMD_SELECT = 1, // argument: the sender's list index; path and name set
    MIDI_CMD_PLAY = 2,   // argument 0
    MIDI_CMD_TEMPO = 4,  // argument: microseconds per quarter note
};

constexpr std::size_t kMidiPathSize = 260;

// path and name are zero-terminated within their fields; bytes after the zero, and both fields
// of play and tempo records, are not defined. The receiver finds the file by name alone.
struct MidiControlRecord {
    int32_t command;
    int32_t argument;
    char path[kMidiPathSize];
    char name[kMidiPathSize]; // lower case
};
static_assert(sizeof(MidiControlRecord) == 528, "MidiControlRecord is 528 bytes");
static_assert(offsetof(MidiControlRecord, argument) == 4);
static_assert(offsetof(MidiControlRecord, path) == 8);
static_assert(offsetof(MidiControlRecord, name) == 268);

// Messages of the MIDI manager window beside the peer kernel's (WM_MIDIMNGR_DATA_ARRIVED).
constexpr uint32_t WM_MIDIMNGR_PLAY_ENDED = 0x83E9;    // from the sequencer; lParam its flags
constexpr uint32_t WM_MIDIMNGR_PLAYER_CLOSED = 0x83EA; // from the player dialog
constexpr int kMidiManagerControlId = 950001;

#ifdef __cplusplus
} // namespace kvo::midi
#endif
