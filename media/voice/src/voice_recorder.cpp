/*
 * Keeps one recording per slot. Open writes the format header into a new file, Append gathers PCM
 * under the shared mutex, and once more than kFlushAbove bytes wait, Flush codes the whole blocks
 * into packets and writes them. Two kinds of lock work together: each slot's fileMutex serialises
 * that slot's file, and mutex_ guards every slot's pending bytes and open flag and the block size.
 * Wherever both are held, fileMutex is taken first. Reset and Close end a slot, and the destructor
 * resets every slot.
 */
#include "voice_recorder.h"

#include "bva_file.h"
#include "kvo/debug.h"
#include "voice_codec.h"
#include "voice_packet.h"

#include <array>

namespace kvo::voice {

VoiceRecorderSet::VoiceRecorderSet(VoiceCodec& codec, int blockSize) : codec_(codec), blockSize_(blockSize) {}

// Closes every slot's file and drops its pending data unwritten.
VoiceRecorderSet::~VoiceRecorderSet() { Reset(-1); }

void VoiceRecorderSet::Reset(int slot)
{
    if (slot == -1) {
        for (int i = 0; i < kSlots; ++i)
            Reset(i);
        return;
    }
    if (!valid(slot))
        return;
    Slot& s = slots_[slot];
    std::lock_guard fileLock(s.fileMutex);
    {
        std::lock_guard lock(mutex_);
        // Pending data is discarded, not coded; shrink_to_fit also gives the buffer's memory back.
        s.pending.clear();
        s.pending.shrink_to_fit();
        s.open = false;
    }
    closeFile(s);
}

bool VoiceRecorderSet::Open(int slot, const std::string& path, const WaveFormat& format)
{
    if (!valid(slot))
        return false;
    Slot& s = slots_[slot];
    std::lock_guard fileLock(s.fileMutex);
    {
        std::lock_guard lock(mutex_);
        // Cleared first: a failure below leaves the slot not open, so Append keeps nothing until a
        // later Open succeeds.
        s.open = false;
    }
    closeFile(s);
    s.file = std::fopen(path.c_str(), "wb");
    if (!s.file) {
        debugOutput("voice recording: cannot create %s", path.c_str());
        return false;
    }
    if (!writeBvaHeader(s.file, format)) {
        closeFile(s);
        return false;
    }
    std::lock_guard lock(mutex_);
    // The slot opens only after the header is written, so appended data always follows the header.
    s.open = true;
    return true;
}

int VoiceRecorderSet::Append(int slot, const uint8_t* data, std::size_t bytes)
{
    if (!valid(slot))
        return 0;
    Slot& s = slots_[slot];
    int pending = 0;
    {
        std::lock_guard lock(mutex_);
        if (!s.open)
            return 0;
        s.pending.insert(s.pending.end(), data, data + bytes);
        pending = int(s.pending.size());
    }
    // mutex_ is released before Flush takes fileMutex, which keeps the order fileMutex before
    // mutex_. For example, two appends of 3200 bytes leave 6400 pending, above 4999, so the second
    // append flushes and returns 0.
    if (pending > kFlushAbove) {
        Flush(slot);
        return 0;
    }
    return pending;
}

bool VoiceRecorderSet::Flush(int slot)
{
    if (!valid(slot))
        return false;
    Slot& s = slots_[slot];
    std::lock_guard fileLock(s.fileMutex);
    return writePending(s);
}

void VoiceRecorderSet::Close(int slot)
{
    if (!valid(slot))
        return;
    Slot& s = slots_[slot];
    std::lock_guard fileLock(s.fileMutex);
    writePending(s);
    {
        std::lock_guard lock(mutex_);
        s.open = false;
    }
    closeFile(s);
}

bool VoiceRecorderSet::writePending(Slot& s)
{
    std::vector<uint8_t> pending;
    int block = 0;
    {
        std::lock_guard lock(mutex_);
        // The swap takes all pending bytes under mutex_, so appends can go on while the file is
        // written; the bytes leave the slot whatever happens below.
        pending.swap(s.pending);
        block = blockSize_;
    }
    if (pending.empty())
        return false;
    // Without a file or a positive block size, the bytes taken above are dropped and true is still
    // returned.
    if (!s.file || block <= 0)
        return true;
    std::array<uint8_t, kVoiceBufferBytes> packet;
    // Only whole blocks are coded. With 3200-byte blocks and 5000 bytes pending, one packet is
    // coded from offset 0 and the last 1800 bytes are dropped.
    for (std::size_t at = 0; at + std::size_t(block) <= pending.size(); at += std::size_t(block)) {
        packet.fill(0);
        const int length = codec_.EncodePcm(VoiceCodec::kRecordingEncoder, pending.data() + at, std::size_t(block), packet);
        if (length > 0 && std::fwrite(packet.data(), 1, std::size_t(length), s.file) != std::size_t(length))
            debugOutput("voice recording: a write failed");
    }
    std::fflush(s.file);
    return true;
}

void VoiceRecorderSet::closeFile(Slot& s)
{
    if (s.file)
        std::fclose(s.file);
    // Nulled so that a second close, such as Reset after Close, does nothing.
    s.file = nullptr;
}

void VoiceRecorderSet::SetBlockSize(int bytes)
{
    std::lock_guard lock(mutex_);
    blockSize_ = bytes;
}

int VoiceRecorderSet::blockSize() const
{
    std::lock_guard lock(mutex_);
    return blockSize_;
}

bool VoiceRecorderSet::recording(int slot) const
{
    std::lock_guard lock(mutex_);
    return valid(slot) && slots_[slot].open;
}

} // namespace kvo::voice
