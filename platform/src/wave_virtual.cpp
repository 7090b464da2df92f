// The virtual wave devices: a microphone that plays a WAV file (looped) and a speaker that
// writes a WAV file, both handing buffers back at the pace a sound card would, measured on a
// WaveTimer so that tests can run the pace on a clock of their own.
#include "kvo/debug.h"
#include "kvo/wave_device.h"
#include "kvo/wave_file.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <thread>
#include "kvo/thread_name.h"

namespace kvo {
namespace {

// Milliseconds that `bytes` of the format take to play, counted from the start of a stream.
uint32_t playingTime(uint64_t bytes, const WaveFormat& format)
{
    return uint32_t(bytes * 1000 / format.avgBytesPerSec);
}

// The lent buffers and the thread of one port; subclasses say what one buffer does.
class VirtualPort {
protected:
    VirtualPort(const WaveFormat& format, WaveNotify& notify, WaveTimer& timer)
        : format_(format), notify_(notify), timer_(timer)
    {
    }

    void startThread(const char* name)
    {
        thread_ = std::thread([this, name] {
            nameThisThread(name);
            run();
        });
    }

    int lend(WaveBuffer* buffer)
    {
        if (!buffer || !buffer->data)
            return MMSYSERR_INVALPARAM;
        std::lock_guard lock(mutex_);
        if (closing_)
            return MMSYSERR_INVALHANDLE;
        queue_.push_back(buffer);
        cv_.notify_all();
        return MMSYSERR_NOERROR;
    }

    int shutDown()
    {
        {
            std::lock_guard lock(mutex_);
            if (closing_)
                return MMSYSERR_INVALHANDLE;
            closing_ = true;
            cv_.notify_all();
        }
        if (thread_.joinable())
            thread_.join();
        return MMSYSERR_NOERROR;
    }

    uint32_t bytesDone()
    {
        std::lock_guard lock(mutex_);
        return uint32_t(position_);
    }

    // Whether the front buffer may be worked on now (lock held).
    virtual bool running() const = 0;
    // The time at which the front buffer is done (lock held).
    virtual uint32_t dueTime(const WaveBuffer& front) = 0;
    // Fills or plays the buffer (lock not held).
    virtual void complete(WaveBuffer& buffer) = 0;
    // After the buffer was done, with the queue as it now is (lock held).
    virtual void advanced(uint32_t bytes) { (void)bytes; }
    virtual void finished() {}

    const WaveFormat format_;
    WaveNotify& notify_;
    WaveTimer& timer_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<WaveBuffer*> queue_;
    bool closing_ = false;
    uint64_t position_ = 0;

private:
    void run()
    {
        notify_.waveOpened();
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [&] { return closing_ || (running() && !queue_.empty()); });
            if (closing_)
                break;
            const uint32_t due = dueTime(*queue_.front());
            timer_.waitUntil(lock, cv_, due, [&] { return closing_ || !running(); });
            if (closing_)
                break;
            if (!running() || queue_.empty())
                continue;
            WaveBuffer* buffer = queue_.front();
            queue_.pop_front();
            lock.unlock();
            complete(*buffer);
            lock.lock();
            position_ += buffer->bufferLength;
            advanced(buffer->bufferLength);
            lock.unlock();
            notify_.waveDone(buffer);
            lock.lock();
        }
        queue_.clear();
        lock.unlock();
        finished();
        notify_.waveClosed();
    }

    std::thread thread_;
};

class VirtualInPort final : public WaveInPort, private VirtualPort {
public:
    VirtualInPort(const WaveFormat& format, WaveNotify& notify, WaveTimer& timer, std::vector<uint8_t> source)
        : VirtualPort(format, notify, timer), source_(std::move(source))
    {
        startThread("kvo-wave-in");
    }
    ~VirtualInPort() override { shutDown(); }

    int addBuffer(WaveBuffer* buffer) override { return lend(buffer); }
    int start() override
    {
        std::lock_guard lock(mutex_);
        if (!started_) {
            // Resuming keeps the pace: the clock origin moves back by what was captured.
            origin_ = timer_.now() - playingTime(position_, format_);
            started_ = true;
            cv_.notify_all();
        }
        return MMSYSERR_NOERROR;
    }
    int stop() override
    {
        std::lock_guard lock(mutex_);
        started_ = false;
        cv_.notify_all();
        return MMSYSERR_NOERROR;
    }
    int close() override { return shutDown(); }
    uint32_t position() override { return bytesDone(); }

private:
    bool running() const override { return started_; }
    uint32_t dueTime(const WaveBuffer& front) override
    {
        return origin_ + playingTime(position_ + front.bufferLength, format_);
    }
    void complete(WaveBuffer& buffer) override
    {
        const uint32_t length = buffer.bufferLength - buffer.bufferLength % format_.blockAlign;
        if (source_.empty()) {
            std::memset(buffer.data, format_.bitsPerSample == 8 ? 0x80 : 0, buffer.bufferLength);
        } else {
            for (uint32_t done = 0; done < length;) {
                const std::size_t n = std::min<std::size_t>(length - done, source_.size() - next_);
                std::memcpy(buffer.data + done, source_.data() + next_, n);
                done += uint32_t(n);
                next_ = (next_ + n) % source_.size();
            }
        }
        buffer.bytesRecorded = length;
    }

    std::vector<uint8_t> source_; // in the port's format, whole blocks
    std::size_t next_ = 0;        // used by the port's thread only
    bool started_ = false;
    uint32_t origin_ = 0;
};

class VirtualOutPort final : public WaveOutPort, private VirtualPort {
public:
    VirtualOutPort(const WaveFormat& format, WaveNotify& notify, WaveTimer& timer, const std::string& file)
        : VirtualPort(format, notify, timer)
    {
        if (!file.empty()) {
            file_ = std::fopen(file.c_str(), "wb");
            if (!file_)
                debugOutput("virtual speaker: cannot write %s; sound is discarded", file.c_str());
            else
                writeHeader();
        }
        startThread("kvo-wave-out");
    }
    ~VirtualOutPort() override { shutDown(); }

    int write(WaveBuffer* buffer) override { return lend(buffer); }
    int close() override { return shutDown(); }
    uint32_t position() override { return bytesDone(); }

private:
    bool running() const override { return true; }
    uint32_t dueTime(const WaveBuffer& front) override
    {
        // A speaker that ran dry starts again from the moment the next buffer came.
        if (!playing_) {
            origin_ = timer_.now();
            sincePlay_ = 0;
            playing_ = true;
        }
        return origin_ + playingTime(sincePlay_ + front.bufferLength, format_);
    }
    void complete(WaveBuffer& buffer) override
    {
        if (!file_)
            return;
        std::fwrite(buffer.data, 1, buffer.bufferLength, file_);
        written_ += buffer.bufferLength;
        writeHeader();
    }
    void advanced(uint32_t bytes) override
    {
        sincePlay_ += bytes;
        if (queue_.empty())
            playing_ = false;
    }
    void finished() override
    {
        if (file_)
            std::fclose(file_);
        file_ = nullptr;
    }
    // The sizes are kept current so that the file is whole at any moment.
    void writeHeader()
    {
        const std::vector<uint8_t> header = waveFileHeader(format_, written_);
        std::fseek(file_, 0, SEEK_SET);
        std::fwrite(header.data(), 1, header.size(), file_);
        std::fseek(file_, 0, SEEK_END);
        std::fflush(file_);
    }

    std::FILE* file_ = nullptr; // the port's thread only, after construction
    uint32_t written_ = 0;
    bool playing_ = false;
    uint32_t origin_ = 0;
    uint64_t sincePlay_ = 0;
};

class VirtualWaveSystem final : public WaveSystem {
public:
    explicit VirtualWaveSystem(VirtualWaveOptions options) : options_(std::move(options))
    {
        if (!options_.timer)
            options_.timer = &systemWaveTimer();
    }

    int query(WaveDirection direction, const WaveFormat& format) override
    {
        if (!isPlainPcm(format))
            return WAVERR_BADFORMAT;
        if (options_.accepts && !options_.accepts(direction, format))
            return WAVERR_BADFORMAT;
        return MMSYSERR_NOERROR;
    }
    int openIn(const WaveFormat& format, WaveNotify& notify, std::unique_ptr<WaveInPort>& out) override
    {
        out.reset();
        if (const int error = query(WaveDirection::Capture, format))
            return error;
        out = std::make_unique<VirtualInPort>(format, notify, *options_.timer, microphonePcm(format));
        return MMSYSERR_NOERROR;
    }
    int openOut(const WaveFormat& format, WaveNotify& notify, std::unique_ptr<WaveOutPort>& out) override
    {
        out.reset();
        if (const int error = query(WaveDirection::Playback, format))
            return error;
        out = std::make_unique<VirtualOutPort>(format, notify, *options_.timer, options_.speakerFile);
        return MMSYSERR_NOERROR;
    }
    std::string errorText(int error) override { return waveErrorText(error); }
    const char* name() const override { return "virtual"; }

private:
    // The microphone file in the opened format; silence (empty) when it cannot be used.
    std::vector<uint8_t> microphonePcm(const WaveFormat& format)
    {
        if (options_.microphoneFile.empty())
            return {};
        const auto bytes = readWholeFile(options_.microphoneFile);
        std::string reason = "cannot be read";
        if (bytes) {
            if (const auto wave = parseWaveFile(*bytes, &reason)) {
                if (auto pcm = convertPcm(wave->format, wave->data, format))
                    return std::move(*pcm);
                reason = "is not 8 or 16-bit PCM";
            }
        }
        debugOutput("virtual microphone: %s %s; recording silence", options_.microphoneFile.c_str(), reason.c_str());
        return {};
    }

    VirtualWaveOptions options_;
};

} // namespace

std::unique_ptr<WaveSystem> makeVirtualWaveSystem(VirtualWaveOptions options)
{
    return std::make_unique<VirtualWaveSystem>(std::move(options));
}

} // namespace kvo
