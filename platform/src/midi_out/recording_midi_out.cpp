// The recording MIDI output: what a synthesizer would have been sent, and when.
#include "kvo/midi_out.h"

#include <chrono>
#include <cstdio>

namespace kvo {

// A null clock is replaced by microseconds from the steady clock, so a caller may pass its own
// clock and otherwise gets monotonic times.
RecordingMidiOut::RecordingMidiOut(NowUs now, std::string logPath) : now_(std::move(now)), logPath_(std::move(logPath))
{
    if (!now_)
        now_ = [] {
            return int64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count());
        };
}

// Records only the bytes the status carries: 0x403C90 gives 90 3C 40 and 0x05C0 gives C0 05, with
// the unused high bytes dropped.
void RecordingMidiOut::shortMessage(uint32_t message)
{
    const uint8_t status = uint8_t(message);
    std::vector<uint8_t> bytes{status};
    for (int i = 1; i <= midiDataBytes(status); ++i)
        bytes.push_back(uint8_t(message >> (8 * i)));
    keep(std::move(bytes));
}

// Copied as given, without checking for F0 or F7.
void RecordingMidiOut::longMessage(const uint8_t* data, std::size_t length)
{
    keep(std::vector<uint8_t>(data, data + length));
}

// The time is taken before the file write, so the stamp marks the message's arrival. The log is
// opened in append mode and closed for each message; if it cannot be opened the line is lost, but
// the event is still kept in memory.
void RecordingMidiOut::keep(std::vector<uint8_t> bytes)
{
    const int64_t t = now_();
    if (!logPath_.empty()) {
        // One whole line per write so a reader in another process never sees half a message.
        std::string line = std::to_string(t);
        // Room for a space, two hex digits and the terminator.
        char hex[4];
        for (uint8_t b : bytes) {
            std::snprintf(hex, sizeof hex, " %02x", b);
            line += hex;
        }
        line += '\n';
        if (FILE* f = std::fopen(logPath_.c_str(), "a")) {
            std::fwrite(line.data(), 1, line.size(), f);
            std::fclose(f);
        }
    }
    // Only the in-memory list is guarded; events and clear take the same lock.
    std::lock_guard guard(lock_);
    events_.push_back({t, std::move(bytes)});
}

// Returns a copy made under the lock, so the caller can read it while recording goes on.
std::vector<MidiOutEvent> RecordingMidiOut::events() const
{
    std::lock_guard guard(lock_);
    return events_;
}

void RecordingMidiOut::clear()
{
    std::lock_guard guard(lock_);
    events_.clear();
}

} // namespace kvo
