#pragma once
// VoiceRecorderSet: up to nine recordings into .bva files, one per slot. PCM appended to a slot
// waits until more than 4999 bytes are pending; a flush codes every whole block (the block size,
// 3200 bytes unless set) into one packet with the recording encoder and drops the rest.
//
// Threads: any. The playback thread and the microphone callback append and flush while the
// user-interface thread starts and stops recordings; one slot's file is written by one thread
// at a time, and no lock is held while another slot's file is written.
#include "kvo/wave_format.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace kvo::voice {

class VoiceCodec;

class VoiceRecorderSet {
public:
    static constexpr int kSlots = 9;
    static constexpr int kFlushAbove = 4999;

    explicit VoiceRecorderSet(VoiceCodec& codec, int blockSize = 3200);
    ~VoiceRecorderSet();
    VoiceRecorderSet(const VoiceRecorderSet&) = delete;
    VoiceRecorderSet& operator=(const VoiceRecorderSet&) = delete;

    // Drops the pending data and closes the file of a slot, or of every slot with -1.
    void Reset(int slot);
    // Creates (or truncates) path and writes the format at its start; false when that failed,
    // and the slot then records nothing until opened again.
    bool Open(int slot, const std::string& path, const WaveFormat& format);
    // The pending bytes after appending; nothing is kept for a slot without a file.
    int Append(int slot, const uint8_t* data, std::size_t bytes);
    // Codes and writes the whole blocks pending; false when nothing was pending.
    bool Flush(int slot);
    // Flush, then close the file.
    void Close(int slot);

    void SetBlockSize(int bytes);
    int blockSize() const;
    bool recording(int slot) const;

private:
    struct Slot {
        std::mutex fileMutex; // held while the slot's file is written or replaced
        std::FILE* file = nullptr;
        std::vector<uint8_t> pending; // under mutex_
        bool open = false;            // under mutex_
    };

    bool valid(int slot) const { return slot >= 0 && slot < kSlots; }
    // Takes the pending data (fileMutex of the slot held); writes it.
    bool writePending(Slot& slot);
    void closeFile(Slot& slot);

    VoiceCodec& codec_;
    mutable std::mutex mutex_;
    int blockSize_;
    std::array<Slot, kSlots> slots_;
};

} // namespace kvo::voice
