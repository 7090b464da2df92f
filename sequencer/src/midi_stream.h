#pragma once
// A MIDI stream: plays stream buffers (stream_buffer.h) on a player thread of its own, each event
// when its delta ticks have passed at the tempo in force, through a MIDI output. Buffers are
// queued with out() and handed back through the done callback, on the player thread, once played
// or when the stream stops or resets. The stream opens paused; restart() starts it.
// Owner: the sequencer's thread creates and destroys it; out(), restart(), stop(), reset(),
// attach(), detach() and the tempo may be called from any thread, also from the done callback.
#include "kvo/midi_out.h"
#include "stream_buffer.h"
#include "kvo/sequencer/stream_clock.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kvo::midi {

class MidiStream {
public:
    using BufferDone = std::function<void(StreamBuffer*)>;
    MidiStream(StreamClock& clock, BufferDone done);
    ~MidiStream();
    MidiStream(const MidiStream&) = delete;
    MidiStream& operator=(const MidiStream&) = delete;

    // Gives the stream its output device; detach() silences and releases it on the player thread.
    void attach(std::unique_ptr<MidiOut> out);
    void detach();
    void setTimeDivision(uint16_t ticksPerQuarter);
    void setTempo(uint32_t microsecondsPerQuarter);
    uint32_t tempo() const;
    void out(StreamBuffer* buffer);
    void restart();
    // Stop and reset both pause the stream, hand every queued buffer back and send All Notes Off
    // and All Sound Off on the 16 channels.
    void stop();
    void reset() { stop(); }
    // The clock's time when playing last (re)started: the time of tick 0 of the queued events.
    int64_t timeBaseUs() const;
    // True while the player thread waits for work and nothing is left for it: paused or out of
    // buffers, with no stop, detach or new output still to carry out. Nothing plays until a
    // buffer is queued or the stream restarts.
    bool idle() const;

private:
    void run();
    static void silence(MidiOut& out);

    StreamClock& clock_;
    BufferDone done_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<StreamBuffer*> queue_;
    uint32_t offset_ = 0; // within the front buffer
    bool playing_ = false, stopRequested_ = false, quit_ = false, detachRequested_ = false;
    bool silent_ = true; // nothing sounds since the last All Notes Off
    bool parked_ = false; // the player thread waits for work
    std::unique_ptr<MidiOut> out_, pendingOut_;
    uint16_t division_ = 96;
    uint32_t tempo_ = 500000;
    int64_t baseUs_ = 0;
    int64_t lastDueNs_ = 0;
    std::vector<uint8_t> sysex_; // a long message gathered across its pieces
    std::thread thread_;
};

} // namespace kvo::midi
