/*
 * Plays one song through four fixed buffers and a growable preroll buffer. seqPreroll seeks, fills
 * every free buffer and queues them on a paused stream; seqStart sets the stream going; and
 * seqBufferDone, on the player thread, refills each returned buffer until the file ends.
 * buffersOut_ counts the buffers the stream holds, state_ decides what a returning buffer means,
 * and waitNoBufferOut lets the owner's thread block until all are back. When the last buffer
 * returns after end of file or a stop, the output is detached and notify_ is called without the
 * lock.
 */
#include "kvo/sequencer/sequencer.h"

#include "midi_stream.h"
#include "smf_file.h"

#include <new>

namespace kvo::midi {

int mapSmfResult(int r)
{
    switch (r) {
    case SMF_SUCCESS: return 0;
    case SMF_NO_MEMORY: return MCIERR_OUT_OF_MEMORY;
    case SMF_INVALID_FILE:
    case SMF_OPEN_FAILED:
    case 4: return MCIERR_INVALID_FILE;
    default: return MCIERR_UNSUPPORTED_FUNCTION;
    }
}

Sequencer::Sequencer(std::function<void(uintptr_t)> notify, SequencerDevices devices)
    : notify_(std::move(notify)), devices_(std::move(devices))
{
    if (!devices_.clock)
        devices_.clock = &steadyStreamClock();
    for (uint32_t i = 0; i < kSeqBufferCount; ++i) {
        buffers_.push_back(std::make_unique<StreamBuffer>(kSeqBufferSize));
        giveFree(buffers_.back().get());
    }
    // The stream is built last, so its player thread cannot call seqBufferDone before the buffers
    // exist.
    stream_ = std::make_unique<MidiStream>(*devices_.clock, [this](StreamBuffer* b) { seqBufferDone(b); });
}

Sequencer::~Sequencer()
{
    // When a song plays, seqStop blocks until every buffer is back; resetting the stream then
    // joins its thread before the other members go.
    seqStop();
    stream_.reset();
}

// Free buffers form a stack linked through next; callers hold lock_, except the constructor, which
// runs before the player thread exists.
StreamBuffer* Sequencer::takeFree()
{
    StreamBuffer* b = freeList_;
    if (b)
        freeList_ = b->next;
    return b;
}

void Sequencer::giveFree(StreamBuffer* b)
{
    b->next = freeList_;
    freeList_ = b;
}

void Sequencer::waitNoBufferOut(std::unique_lock<std::mutex>& lock)
{
    // Woken by notify_all in seqBufferDone; the predicate covers spurious wakes and a count that
    // is already zero.
    returned_.wait(lock, [this] { return buffersOut_ == 0; });
}

int Sequencer::state() const
{
    std::lock_guard guard(lock_);
    return state_;
}

int Sequencer::flags() const
{
    std::lock_guard guard(lock_);
    return flags_;
}

int Sequencer::lastError() const
{
    std::lock_guard guard(lock_);
    return lastError_;
}

int Sequencer::AttemptFileOpen(const std::string& path)
{
    if (const int r = seqStop())
        return r;
    seqCloseFile();
    return seqOpenFile(path);
}

int Sequencer::seqOpenFile(const std::string& path)
{
    {
        std::lock_guard guard(lock_);
        if (state_ != SEQ_S_NOFILE)
            return MCIERR_UNSUPPORTED_FUNCTION;
    }
    std::unique_ptr<SmfFile> file;
    const int r = SmfFile::open(path, file);
    if (r != SMF_SUCCESS)
        return mapSmfResult(r);
    std::lock_guard guard(lock_);
    file_ = std::move(file);
    state_ = SEQ_S_OPENED;
    return 0;
}

int Sequencer::seqCloseFile()
{
    bool close;
    {
        std::lock_guard guard(lock_);
        if (state_ != SEQ_S_OPENED)
            return MCIERR_UNSUPPORTED_FUNCTION;
        file_.reset();
        for (auto& b : buffers_)
            b->prepared = false;
        if (preroll_)
            preroll_->prepared = false;
        // detach is called only after the lock is released; the stream silences and frees the
        // output on its own thread.
        close = streamOpen_;
        streamOpen_ = false;
        state_ = SEQ_S_NOFILE;
    }
    if (close)
        stream_->detach();
    return 0;
}

int Sequencer::seqPreroll(uint32_t startTick, uint32_t endTick)
{
    std::unique_lock lock(lock_);
    if (state_ != SEQ_S_OPENED && state_ != SEQ_S_PREROLLED)
        return MCIERR_UNSUPPORTED_FUNCTION;
    startTick_ = startTick;
    endTick_ = endTick;
    lastError_ = 0;
    // A stream still holding buffers from an earlier preroll is reset. In SEQ_S_RESET,
    // seqBufferDone puts each buffer back without refilling it, and waitNoBufferOut waits for all
    // of them.
    if (streamOpen_) {
        state_ = SEQ_S_RESET;
        lock.unlock();
        stream_->reset();
        lock.lock();
        waitNoBufferOut(lock);
    }
    buffersOut_ = 0;
    state_ = SEQ_S_PREROLLING;
    if (!streamOpen_) {
        lock.unlock();
        std::string error;
        // openOut runs with lock_ released; with no callback or no output, the sequencer goes back
        // to opened and reports MCIERR_DEVICE_NOT_READY.
        std::unique_ptr<MidiOut> out = devices_.openOut ? devices_.openOut(&error) : nullptr;
        lock.lock();
        if (!out) {
            flags_ &= ~SEQ_F_WAITING;
            state_ = SEQ_S_OPENED;
            return MCIERR_DEVICE_NOT_READY;
        }
        stream_->attach(std::move(out));
        stream_->setTimeDivision(file_->timeDivision());
        streamOpen_ = true;
    }
    // The tempo is the song's before the first event plays, so it reads right at once.
    stream_->setTempo(file_->tempoAt(startTick));

    if (!preroll_) {
        preroll_.reset(new (std::nothrow) StreamBuffer(0));
        try {
            if (preroll_)
                preroll_->data.resize(kPrerollSize);
        } catch (const std::bad_alloc&) {
            preroll_.reset();
        }
        if (!preroll_) {
            flags_ &= ~SEQ_F_WAITING;
            state_ = SEQ_S_OPENED;
            return MCIERR_OUT_OF_MEMORY;
        }
    }
    int r;
    for (;;) {
        preroll_->used = 0;
        r = file_->smfSeek(startTick, *preroll_);
        // A seek that runs out of room doubles the buffer and tries again. A capacity of 16384
        // grows to 32768; SMF_NO_MEMORY at 32768, which is above kPrerollLimit, ends the loop and
        // is returned mapped.
        if (r != SMF_NO_MEMORY || preroll_->capacity() > kPrerollLimit)
            break;
        try {
            preroll_->data.resize(std::size_t(preroll_->capacity()) * 2);
        } catch (const std::bad_alloc&) {
            flags_ &= ~SEQ_F_WAITING;
            state_ = SEQ_S_OPENED;
            return MCIERR_OUT_OF_MEMORY;
        }
    }
    if (r != SMF_SUCCESS) {
        preroll_.reset();
        flags_ &= ~SEQ_F_WAITING;
        state_ = SEQ_S_OPENED;
        return mapSmfResult(r);
    }
    preroll_->prepared = true;
    // The preroll buffer counts in buffersOut_, but it is never refilled or put on the free list.
    ++buffersOut_;
    stream_->out(preroll_.get());

    flags_ &= ~SEQ_F_EOF;
    int error = 0;
    // Each free buffer is filled up to endTick and queued; end of file stops early and sets
    // SEQ_F_EOF, so nothing more is refilled and the song ends once all buffers return.
    while (StreamBuffer* b = takeFree()) {
        b->used = 0;
        r = file_->smfReadEvents(*b, endTick);
        if (r != SMF_SUCCESS && r != SMF_END_OF_FILE) {
            giveFree(b);
            error = mapSmfResult(r);
            break;
        }
        b->prepared = true;
        ++buffersOut_;
        stream_->out(b);
        if (r == SMF_END_OF_FILE) {
            state_ = SEQ_S_PREROLLED;
            flags_ |= SEQ_F_EOF;
            return 0;
        }
    }
    if (error) {
        state_ = SEQ_S_OPENED;
        flags_ &= ~SEQ_F_WAITING;
        lastError_ = error;
        // What was queued goes back before the file can be prerolled again.
        lock.unlock();
        stream_->reset();
        lock.lock();
        waitNoBufferOut(lock);
        return error;
    }
    state_ = SEQ_S_PREROLLED;
    return 0;
}

int Sequencer::seqStart()
{
    {
        std::lock_guard guard(lock_);
        if (state_ != SEQ_S_PREROLLED)
            return MCIERR_UNSUPPORTED_FUNCTION;
        state_ = SEQ_S_PLAYING;
    }
    // restart sets the stream's time base, so the queued events are timed from this call.
    stream_->restart();
    return 0;
}

int Sequencer::seqStop()
{
    std::unique_lock lock(lock_);
    if (state_ != SEQ_S_PLAYING) {
        flags_ &= ~SEQ_F_WAITING;
        return 0;
    }
    // In SEQ_S_STOPPING, seqBufferDone puts each buffer back, and the last one closes the output
    // and calls notify_; this call blocks until then.
    state_ = SEQ_S_STOPPING;
    flags_ |= SEQ_F_WAITING;
    lock.unlock();
    stream_->stop();
    lock.lock();
    waitNoBufferOut(lock);
    return 0;
}

int Sequencer::seqPlayAll()
{
    uint32_t length;
    {
        std::lock_guard guard(lock_);
        if (!file_)
            return MCIERR_UNSUPPORTED_FUNCTION;
        length = file_->lengthTicks();
    }
    if (const int r = seqPreroll(0, length))
        return r;
    return seqStart();
}

bool Sequencer::getTempo(uint32_t& tempo) const
{
    {
        std::lock_guard guard(lock_);
        if (!streamOpen_)
            return false;
    }
    tempo = stream_->tempo();
    return true;
}

bool Sequencer::setTempo(uint32_t tempo)
{
    {
        std::lock_guard guard(lock_);
        if (!streamOpen_)
            return false;
    }
    stream_->setTempo(tempo);
    return true;
}

void Sequencer::seqBufferDone(StreamBuffer* buffer)
{
    std::unique_lock lock(lock_);
    --buffersOut_;
    const bool isPreroll = buffer == preroll_.get();
    // During a reset, buffers go back to the free list with prepared still set, and the waiter in
    // seqPreroll is woken on each return.
    if (state_ == SEQ_S_RESET) {
        if (!isPreroll)
            giveFree(buffer);
        returned_.notify_all();
        return;
    }
    if (state_ == SEQ_S_STOPPING || (flags_ & SEQ_F_EOF)) {
        if (!isPreroll) {
            buffer->prepared = false;
            giveFree(buffer);
        }
        // Only the buffer that brings buffersOut_ to zero ends the song: with five buffers out
        // when SEQ_F_EOF is set, the fifth to return ends it.
        if (buffersOut_ > 0)
            return;
        streamOpen_ = false;
        state_ = SEQ_S_OPENED;
        lastError_ = 0;
        flags_ &= ~SEQ_F_WAITING;
        // Copied under the lock, so notify_ gets the flags as they stand at the end, SEQ_F_EOF
        // included when the file was read to its end.
        const uintptr_t flags = uintptr_t(flags_);
        // Released under the lock: a new song's attach cannot slip in before it.
        stream_->detach();
        returned_.notify_all();
        lock.unlock();
        if (notify_)
            notify_(flags);
        return;
    }
    if (state_ != SEQ_S_PLAYING || isPreroll) {
        returned_.notify_all();
        return;
    }
    buffer->used = 0;
    const int r = file_->smfReadEvents(*buffer, endTick_);
    if (r != SMF_SUCCESS && r != SMF_END_OF_FILE) {
        // A read error switches to SEQ_S_STOPPING, so later returns take the stopping path above;
        // when no buffer is out, the song ends right here.
        state_ = SEQ_S_STOPPING;
        lastError_ = mapSmfResult(r);
        giveFree(buffer);
        if (buffersOut_ == 0) {
            // Nothing else will come back: end here as a stop would.
            streamOpen_ = false;
            state_ = SEQ_S_OPENED;
            const uintptr_t flags = uintptr_t(flags_);
            stream_->detach();
            returned_.notify_all();
            lock.unlock();
            if (notify_)
                notify_(flags);
            return;
        }
        return;
    }
    if (r == SMF_END_OF_FILE)
        flags_ |= SEQ_F_EOF;
    // The count rises before the lock is released, so waitNoBufferOut never sees zero while this
    // buffer is on its way back to the stream.
    ++buffersOut_;
    lock.unlock();
    stream_->out(buffer);
}

} // namespace kvo::midi
