#pragma once
// The sequencer: one MIDI file loaded, played through a MIDI stream in four rotating buffers of
// 1024 bytes that are refilled as the stream hands them back, and a notice when the song has
// played out. States and result codes are the player's (below).
// Owner: the player dialog's thread; seqBufferDone runs on the stream's player thread and
// shares the state with the owner under lock_.
#include "kvo/midi_out.h"
#include "kvo/sequencer/tempo.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kvo::midi {

class MidiStream;
class SmfFile;
class StreamBuffer;
class StreamClock;

constexpr int MCIERR_OUT_OF_MEMORY = 264;
constexpr int MCIERR_UNSUPPORTED_FUNCTION = 274;
constexpr int MCIERR_DEVICE_NOT_READY = 276;
constexpr int MCIERR_INVALID_FILE = 296;

enum SeqState : int {
    SEQ_S_NOFILE = 0,
    SEQ_S_OPENED = 1,
    SEQ_S_PREROLLING = 2,
    SEQ_S_PREROLLED = 3,
    SEQ_S_PLAYING = 4,
    SEQ_S_STOPPING = 6,
    SEQ_S_RESET = 7,
};
constexpr int SEQ_F_EOF = 1;
constexpr int SEQ_F_WAITING = 4;

constexpr uint32_t kSeqBufferCount = 4;
constexpr uint32_t kSeqBufferSize = 1024;
constexpr uint32_t kPrerollSize = 4096;
constexpr uint32_t kPrerollLimit = 32767; // the preroll buffer doubles while at most this big

// Maps a file reader's answer to the sequencer's.
int mapSmfResult(int smfResult);

struct SequencerDevices {
    // Opens the output when a song starts; null (error set) when there is none.
    std::function<std::unique_ptr<MidiOut>(std::string* error)> openOut;
    StreamClock* clock = nullptr;
};

class Sequencer {
public:
    // notify: called on the player thread when the song has played out or stopped, with the
    // flags (the manager window's "play ended" message in the product).
    Sequencer(std::function<void(uintptr_t flags)> notify, SequencerDevices devices);
    ~Sequencer();

    int AttemptFileOpen(const std::string& path);
    int seqOpenFile(const std::string& path);
    int seqCloseFile();
    int seqPreroll(uint32_t startTick, uint32_t endTick);
    int seqStart();
    int seqStop();
    int seqPlayAll();
    // The stream's tempo in microseconds per quarter note; false while no stream is open.
    bool getTempo(uint32_t& microsecondsPerQuarter) const;
    bool setTempo(uint32_t microsecondsPerQuarter);

    int state() const;
    int flags() const;
    int lastError() const;
    const SmfFile* file() const { return file_.get(); }
    MidiStream& stream() { return *stream_; }

private:
    void seqBufferDone(StreamBuffer* buffer);
    void waitNoBufferOut(std::unique_lock<std::mutex>& lock);
    StreamBuffer* takeFree();
    void giveFree(StreamBuffer* buffer);

    std::function<void(uintptr_t)> notify_;
    SequencerDevices devices_;
    mutable std::mutex lock_;
    std::condition_variable returned_;
    int state_ = SEQ_S_NOFILE;
    int flags_ = 0;
    int lastError_ = 0;
    int buffersOut_ = 0;
    bool streamOpen_ = false;
    uint32_t startTick_ = 0, endTick_ = 0;
    std::vector<std::unique_ptr<StreamBuffer>> buffers_;
    StreamBuffer* freeList_ = nullptr;
    std::unique_ptr<StreamBuffer> preroll_;
    std::unique_ptr<SmfFile> file_;
    // Last: destroyed first, so its thread has ended before anything it calls back goes away.
    std::unique_ptr<MidiStream> stream_;
};

} // namespace kvo::midi
