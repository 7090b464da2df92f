/*
 * Runs one player thread per stream that takes queued buffers in order, reads one event at a time
 * and waits on the injected clock until each event is due before sending it. Each public call
 * changes shared state under lock_ and wakes the thread. On each pass the thread handles requests
 * in a fixed order: a new output, then a stop, then a detach, then parking when nothing can play,
 * then the next event. MidiOut and the done callback are called with lock_ released, so the
 * callback can queue buffers or detach again without deadlock.
 */
#include "midi_stream.h"

#include "smf_file.h"

#include <chrono>

namespace kvo::midi {

namespace {
class SteadyStreamClock : public StreamClock {
public:
    int64_t nowUs() const override
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void waitUntil(int64_t dueUs, std::unique_lock<std::mutex>& lock, std::condition_variable& cv) override
    {
        cv.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::microseconds(dueUs)));
    }
};
} // namespace

StreamClock& steadyStreamClock()
{
    static SteadyStreamClock clock;
    return clock;
}

MidiStream::MidiStream(StreamClock& clock, BufferDone done) : clock_(clock), done_(std::move(done))
{
    thread_ = std::thread([this] { run(); });
}

MidiStream::~MidiStream()
{
    {
        std::lock_guard guard(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    // The player thread is joined before this final silence, so out_ is used here only after that
    // thread is gone; silent_ skips it when nothing has sounded since the last All Notes Off.
    thread_.join();
    if (out_ && !silent_)
        silence(*out_);
}

void MidiStream::attach(std::unique_ptr<MidiOut> out)
{
    {
        std::lock_guard guard(lock_);
        pendingOut_ = std::move(out);
        detachRequested_ = false;
        playing_ = false; // an opened stream waits for restart()
    }
    wake_.notify_all();
}

void MidiStream::detach()
{
    {
        std::lock_guard guard(lock_);
        detachRequested_ = true;
    }
    wake_.notify_all();
}

void MidiStream::setTimeDivision(uint16_t ticksPerQuarter)
{
    std::lock_guard guard(lock_);
    division_ = ticksPerQuarter ? ticksPerQuarter : 96;
}

void MidiStream::setTempo(uint32_t microsecondsPerQuarter)
{
    {
        std::lock_guard guard(lock_);
        tempo_ = clampTempo(microsecondsPerQuarter);
    }
    wake_.notify_all();
}

uint32_t MidiStream::tempo() const
{
    std::lock_guard guard(lock_);
    return tempo_;
}

int64_t MidiStream::timeBaseUs() const
{
    std::lock_guard guard(lock_);
    return baseUs_;
}

void MidiStream::out(StreamBuffer* buffer)
{
    {
        std::lock_guard guard(lock_);
        queue_.push_back(buffer);
    }
    wake_.notify_all();
}

void MidiStream::restart()
{
    {
        std::lock_guard guard(lock_);
        // Restarting a stream that already plays keeps its time base; otherwise the base moves to
        // now, and lastDueNs_ (in nanoseconds) starts there, so the first delta counts from this
        // call.
        if (!playing_) {
            playing_ = true;
            baseUs_ = clock_.nowUs();
            lastDueNs_ = baseUs_ * 1000;
        }
    }
    wake_.notify_all();
}

void MidiStream::stop()
{
    {
        std::lock_guard guard(lock_);
        stopRequested_ = true;
        playing_ = false;
    }
    wake_.notify_all();
}

bool MidiStream::idle() const
{
    std::lock_guard guard(lock_);
    return parked_ && (!playing_ || queue_.empty()) && !stopRequested_ && !detachRequested_ && !pendingOut_;
}

void MidiStream::silence(MidiOut& out)
{
    for (uint32_t channel = 0; channel < 16; ++channel) {
        out.shortMessage(0xB0 | channel | 123 << 8); // All Notes Off
        out.shortMessage(0xB0 | channel | 120 << 8); // All Sound Off
    }
}

void MidiStream::run()
{
    std::unique_lock lock(lock_);
    while (!quit_) {
        if (pendingOut_) {
            // The previous output is silenced and destroyed with the lock released; silent_ is set
            // because nothing has yet sounded on the new one.
            std::unique_ptr<MidiOut> old = std::move(out_);
            out_ = std::move(pendingOut_);
            const bool sounding = !silent_;
            silent_ = true;
            lock.unlock();
            if (old && sounding)
                silence(*old);
            old.reset();
            lock.lock();
            continue;
        }
        if (stopRequested_) {
            stopRequested_ = false;
            // The whole queue is taken, and the front buffer's offset and any half-gathered long
            // message are dropped, so later playing starts clean; buffers go back through done_ in
            // queued order.
            std::deque<StreamBuffer*> back;
            back.swap(queue_);
            offset_ = 0;
            sysex_.clear();
            MidiOut* out = out_.get();
            const bool sounding = !silent_;
            silent_ = true;
            lock.unlock();
            if (out && sounding)
                silence(*out);
            for (StreamBuffer* b : back)
                done_(b);
            lock.lock();
            continue;
        }
        // While playing, a detach waits until the queue has drained, so a song's last buffers are
        // heard before its output goes.
        if (detachRequested_ && (!playing_ || queue_.empty())) {
            detachRequested_ = false;
            playing_ = false;
            std::unique_ptr<MidiOut> old = std::move(out_);
            const bool sounding = !silent_;
            silent_ = true;
            lock.unlock();
            if (old && sounding)
                silence(*old);
            old.reset();
            lock.lock();
            continue;
        }
        if (!playing_ || queue_.empty()) {
            parked_ = true;
            wake_.wait(lock);
            parked_ = false;
            continue;
        }
        StreamBuffer* buffer = queue_.front();
        // The offset is read into a copy and stored only once the event is due, so an event whose
        // wait is cut short is read again from the same place.
        uint32_t offset = offset_;
        StreamEvent event;
        if (!nextStreamEvent(*buffer, offset, event)) {
            queue_.pop_front();
            offset_ = 0;
            lock.unlock();
            done_(buffer);
            lock.lock();
            continue;
        }
        // Times count from the previous event's due time: 96 delta ticks at tempo 500000 and
        // division 96 give 96 * 500000 * 1000 / 96 = 500000000 ns later. The 128-bit product keeps
        // a 32-bit delta times a 24-bit tempo times 1000 from overflowing.
        const int64_t dueNs =
            lastDueNs_ + int64_t(__int128(event.delta) * tempo_ * 1000 / division_);
        if (clock_.nowUs() * 1000 < dueNs) {
            // Rounds up to whole microseconds, so a due time of 1500 ns waits until 2 us and the
            // wake never comes before the event is due.
            clock_.waitUntil((dueNs + 999) / 1000, lock, wake_);
            continue; // a stop, a new tempo or the clock may have changed things
        }
        // The due time, not the time the event really played, is the base for the next delta, so
        // lateness does not add up across events.
        lastDueNs_ = dueNs;
        offset_ = offset;
        if (event.type == MEVT_TEMPO) {
            tempo_ = clampTempo(event.value);
            continue;
        }
        MidiOut* out = out_.get();
        if (!out)
            continue;
        silent_ = false;
        if (event.type == MEVT_LONGMSG) {
            // In MIDI, 0xF0 starts a system exclusive message and 0xF7 ends it; pieces are
            // appended until the gathered bytes end in 0xF7.
            if (!sysex_.empty() && event.value && event.longData[0] == 0xF0)
                sysex_.clear(); // a new message starts before the last one ended
            sysex_.insert(sysex_.end(), event.longData, event.longData + event.value);
            if (sysex_.empty() || sysex_.back() != 0xF7)
                continue;
            std::vector<uint8_t> message;
            message.swap(sysex_);
            lock.unlock();
            out->longMessage(message.data(), message.size());
            lock.lock();
        } else if (event.type == MEVT_SHORTMSG) {
            std::vector<uint8_t> unfinished;
            unfinished.swap(sysex_);
            lock.unlock();
            if (!unfinished.empty())
                out->longMessage(unfinished.data(), unfinished.size());
            out->shortMessage(event.value);
            lock.lock();
        }
    }
}

} // namespace kvo::midi
