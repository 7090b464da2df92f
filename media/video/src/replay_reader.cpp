/*
 * Replays a recording at its recorded pace. open shows the first record, play arms the timer with
 * that record's delay, and each tick shows the record held, reads the next and rearms with the
 * next one's delay. When the next record cannot be read, ended runs and the reader rewinds to the
 * first record. ReplayReaderWindow serves as the reader's timer through its window timer 0 and
 * turns ended into a notice posted to the UI parent.
 */
#include "replay_reader.h"

#include "kvo/video_messages.h"
#include "video_display.h"

namespace kvo::video {

namespace {
constexpr uintptr_t kReplayTimer = 0;

bool showable(const VideoRecord& record)
{
    // Records whose length lies outside this range are skipped by showCurrent and resolution, not
    // treated as the end.
    return record.header.length >= uint32_t(kFrameHeaderBytes) && record.header.length <= uint32_t(kMaxFrameBytes);
}
} // namespace

ReplayReader::ReplayReader(FrameSink& sink, ReplayTimer& timer, std::function<void()> ended)
    : sink_(sink), timer_(timer), ended_(std::move(ended)), record_(std::make_unique<VideoRecord>())
{
    record_->header = {};
}

ReplayReader::~ReplayReader()
{
    if (file_)
        std::fclose(file_);
}

int ReplayReader::open(const std::string& path, KvoHWnd window, const FrameRect& rect)
{
    rect_ = rect;
    if (!window)
        return 0;
    if (file_) {
        timer_.stop();
        std::fclose(file_);
        file_ = nullptr;
    }
    shown_ = 0;
    window_ = window;
    record_->header = {};
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_)
        return 0;
    if (readRecord(file_, *record_))
        showCurrent();
    else
        end();
    return 1;
}

int ReplayReader::play()
{
    if (!file_ || !window_)
        return 0;
    timer_.start(record_->header.deltaMs);
    return 1;
}

void ReplayReader::pause()
{
    timer_.stop();
}

void ReplayReader::stop()
{
    rewindToStart(true);
}

void ReplayReader::rewindToStart(bool noticeFailure)
{
    timer_.stop();
    // shown_ 0 means nothing was shown since the first record was last loaded, and that record is
    // still held, so there is nothing to rewind.
    if (!file_ || shown_ == 0)
        return;
    shown_ = 0;
    std::rewind(file_);
    // A first record that fails this time ends the replay without another rewind.
    if (!readRecord(file_, *record_) && noticeFailure && ended_)
        ended_();
}

void ReplayReader::close()
{
    timer_.stop();
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    window_ = 0;
    record_->header = {};
    shown_ = 0;
}

int ReplayReader::showCurrent()
{
    if (!file_ || !window_)
        return 0;
    if (showable(*record_)) {
        sink_.show(kSourceReplay, record_->bytes(), rect_, window_);
        ++shown_;
    }
    return 1;
}

bool ReplayReader::resolution(int out[2]) const
{
    VideoFrameHeader header;
    if (!file_ || !showable(*record_) || !readFrameHeader(record_->bytes(), header))
        return false;
    out[0] = header.width;
    out[1] = header.height;
    return true;
}

void ReplayReader::onTick()
{
    timer_.stop();
    showCurrent();
    // A zero delay leaves the timer stopped, so the replay waits at this record until play is
    // called again.
    if (!readRecord(file_, *record_))
        end();
    else if (record_->header.deltaMs != 0)
        timer_.start(record_->header.deltaMs);
}

void ReplayReader::end()
{
    if (ended_)
        ended_();
    // Passing false keeps a first record that fails after the rewind from calling ended a second
    // time.
    rewindToStart(false);
}

ReplayReaderWindow::ReplayReaderWindow(FrameSink& sink, KvoHWnd parent, std::function<KvoHWnd()> uiParent)
    : HiddenWindow(parent, kControlId),
      reader_(sink, *this, [uiParent = std::move(uiParent)] {
          if (uiParent)
              postMessage(uiParent(), WM_HUB_REPLAY_ENDED, 0, 0);
      })
{
}

ReplayReaderWindow::~ReplayReaderWindow()
{
    destroyWindow(hwnd());
}

intptr_t ReplayReaderWindow::onMessage(uint32_t message, uintptr_t wParam, intptr_t)
{
    // Only timer 0 advances the replay; every other message is answered with 0.
    if (message == WM_TIMER && wParam == kReplayTimer)
        reader_.onTick();
    return 0;
}

void ReplayReaderWindow::start(uint32_t delayMs)
{
    setTimer(hwnd(), kReplayTimer, delayMs);
}

void ReplayReaderWindow::stop()
{
    killTimer(hwnd(), kReplayTimer);
}

} // namespace kvo::video
