#include "local_video_manager.h"

#include "kvo/debug.h"
#include "kvo/peer_messages.h"
#include "kvo/program_path.h"
#include "kvo/prompter.h"
#include "kvo/screen_grab.h"
#include "kvo/wave_file.h"
#include "local_sources.h"
#include "kvo/video_messages.h"
#include "video_frame.h"

#include <algorithm>

namespace kvo::video {

namespace {

// The driver dialogs open from one-shot timers once the capture has stopped.
inline constexpr kvo::Interval kDriverDialogDelay{"video.driver_dialog_delay", 500};
inline constexpr kvo::Interval kCharacterRepeat{"video.character_repeat", 1000};
constexpr uintptr_t kCharacterTimer = 1;
constexpr uintptr_t kFormatTimer = 3, kDisplayTimer = 4, kSourceTimer = 5, kFrameRateTimer = 6;
constexpr int kMaxFrameRate = 30;
// The size a format change falls back to.
constexpr int kFallbackWidth = 320, kFallbackHeight = 240;
// A device failure handed from the capture thread to the window thread.
constexpr uint32_t WM_CAPTURE_ERROR = WM_USER + 0x102;

BitmapFormat bitmapFormatOf(const CaptureFormat& f)
{
    BitmapFormat out;
    out.header.width = f.width;
    out.header.height = f.height;
    out.header.bitCount = uint16_t(f.bitCount());
    out.header.compression = f.pixels == CapturePixels::I420 ? fourCc('I', '4', '2', '0') : kCompressionRgb;
    out.header.sizeImage = uint32_t(f.imageBytes());
    return out;
}

// Microseconds between the device's pictures at a rate; the chosen rate holds from the connect
// on, not only after the frame-rate dialog. A rate outside 1..30 gets the default's.
uint32_t frameIntervalFor(int rate)
{
    if (rate < 1 || rate > kMaxFrameRate)
        rate = kDefaultFrameRate;
    return uint32_t(1000000 / rate);
}

} // namespace

LocalVideoManager::LocalVideoManager(VideoContext& context, CaptureSystem& system, VideoSettings& settings,
                                     VideoDialogs& dialogs, KvoHWnd parent)
    : HiddenWindow(parent, kLocalVideoManagerControlId),
      context_(context),
      system_(system),
      settings_(settings),
      dialogs_(dialogs),
      grabber_(grabScreenArea),
      sourceFrame_(kMaxPictureBytes),
      frame_(kMaxPictureBytes)
{
    context_.kernel.setLocVideoMngrhWnd(hwnd());
}

LocalVideoManager::~LocalVideoManager()
{
    captureSwitch_ = false;
    context_.kernel.setLocVideoMngrhWnd(0);
    destroyWindow(hwnd());
    disconnect(true);
}

bool LocalVideoManager::createCaptureWindow()
{
    captureWindow_ = true;
    return true;
}

void LocalVideoManager::listDrivers(bool waitCursor)
{
    if (waitCursor)
        dialogs_.setWaitCursor(true);
    drivers_ = system_.listDrivers();
    if (waitCursor)
        dialogs_.setWaitCursor(false);
    for (CaptureDriverInfo& d : drivers_) {
        if (d.name.size() >= kDriverTextField)
            d.name.resize(kDriverTextField - 1);
        if (d.version.size() >= kDriverTextField)
            d.version.resize(kDriverTextField - 1);
    }
}

int LocalVideoManager::selectDriver(bool showDialog)
{
    if (device_)
        return -2;
    listDrivers(true);
    if (drivers_.empty()) {
        if (showDialog)
            prompter().messageBox(context_.uiParent.load(), "There is no available camera driver.", "kavuno",
                                  MB_OK | MB_ICONINFORMATION);
        return -1;
    }
    if (drivers_.size() == 1 && !showDialog)
        return drivers_[0].index;
    const int chosen = dialogs_.chooseDriver(drivers_, settings_.driverIndex());
    if (chosen < 0)
        return settings_.driverIndex();
    VideoSettingsRecord r = settings_.get();
    r.driverIndex = chosen;
    settings_.set(r);
    return chosen;
}

bool LocalVideoManager::connect(bool choose, bool showDialog)
{
    if (!captureWindow_)
        return false;
    if (device_) {
        stopCapture();
        device_.reset();
        deviceIndex_ = -1;
    }
    int wanted;
    if (choose) {
        configDialog_ = true;
        wanted = selectDriver(showDialog);
        configDialog_ = false;
    } else {
        listDrivers(false);
        if (drivers_.empty())
            return false;
        wanted = settings_.driverIndex();
    }
    wanted = std::max(wanted, 0);
    if (drivers_.empty())
        return false;
    // Indexes count the drivers found; a wanted one past them falls back to the first.
    const CaptureDriverInfo& driver = int(drivers_.size()) < wanted + 1 ? drivers_[0] : drivers_[std::size_t(wanted)];
    std::string error;
    device_ = system_.connect(driver.index, error);
    if (!device_) {
        debugOutput("camera: %s", error.c_str());
        return false;
    }
    deviceIndex_ = driver.index;
    const VideoSettingsRecord r = settings_.get();
    CaptureFormat asked{160, 120, CapturePixels::I420};
    if (IsSupportedFrameSize(r.width, r.height))
        asked.width = r.width, asked.height = r.height;
    device_->setFormat(asked); // a device that refuses keeps its own format
    const CaptureFormat got = device_->format();
    {
        std::lock_guard lock(sizeMutex_);
        captureSize_ = CaptureSize{got.width, got.height, got.bitCount()};
    }
    device_->setFrameInterval(frameIntervalFor(settings_.frameRate()));
    settings_.setCaptureSize(got.width, got.height);
    if (sizeChanged_)
        sizeChanged_();
    restartCapture();
    return true;
}

int LocalVideoManager::disconnect(bool destroy)
{
    const int index = device_ ? deviceIndex_ : -1;
    stopCapture();
    device_.reset();
    deviceIndex_ = -1;
    if (destroy)
        captureWindow_ = false;
    return index;
}

bool LocalVideoManager::driverFormat(int out[4]) const
{
    if (!device_)
        return false;
    const CaptureFormat f = device_->format();
    out[0] = f.width;
    out[1] = f.height;
    out[2] = f.bitCount();
    out[3] = int(bitmapFormatOf(f).header.compression);
    return true;
}

CaptureSize LocalVideoManager::captureSize() const
{
    std::lock_guard lock(sizeMutex_);
    return captureSize_;
}

void LocalVideoManager::stopCapture()
{
    if (device_)
        device_->stop();
    status_ = kCaptureEnded;
    clockStarted_ = false; // no capture thread runs now: the pacing starts afresh
}

void LocalVideoManager::restartCapture()
{
    if (!device_)
        return;
    status_ = device_->start(*this) ? kCaptureRunning : kCaptureEnded;
}

void LocalVideoManager::postSettingsDone()
{
    postMessage(context_.uiParent.load(), WM_HUB_VIDEO_SETTINGS_DONE, 0, 0);
}

void LocalVideoManager::startDialogTimer(uintptr_t timerId)
{
    dialogAskedBy_[timerId - kFormatTimer] = currentOrigin();
    setTimer(hwnd(), timerId, intervalMs(kDriverDialogDelay));
}

int LocalVideoManager::startFormatDialog()
{
    if (!captureWindow_)
        return 0;
    stopCapture();
    startDialogTimer(kFormatTimer);
    return 1;
}

int LocalVideoManager::startDisplayDialog()
{
    if (captureWindow_)
        stopCapture();
    startDialogTimer(kDisplayTimer);
    return captureWindow_ ? 1 : 0;
}

int LocalVideoManager::startSourceDialog()
{
    if (captureWindow_)
        stopCapture();
    startDialogTimer(kSourceTimer);
    return captureWindow_ ? 1 : 0;
}

int LocalVideoManager::startFrameRateDialog()
{
    if (captureWindow_)
        stopCapture();
    startDialogTimer(kFrameRateTimer);
    return captureWindow_ ? 1 : 0;
}

std::optional<CaptureFormat> VideoDialogs::chooseFormat(const std::vector<CaptureFormatOffer>&, const CaptureFormat&)
{
    return std::nullopt;
}

void LocalVideoManager::runFormatDialog()
{
    if (device_) {
        const CaptureFormat before = device_->format();
        const std::vector<CaptureFormatOffer> offers = device_->formatOffers();
        std::optional<CaptureFormat> chosen;
        if (!offers.empty()) {
            configDialog_ = true;
            chosen = dialogs_.chooseFormat(offers, before);
            configDialog_ = false;
        }
        if (chosen)
            applyChosenFormat(*chosen, before);
    }
    restartCapture();
    postSettingsDone();
}

void LocalVideoManager::applyChosenFormat(const CaptureFormat& chosen, const CaptureFormat& before)
{
    auto same = [](const CaptureFormat& a, const CaptureFormat& b) {
        return a.width == b.width && a.height == b.height && a.bitCount() == b.bitCount();
    };
    if (same(chosen, before))
        return;
    dialogs_.setWaitCursor(true);
    device_->setFormat(chosen); // a device that refuses keeps its format
    CaptureFormat now = device_->format();
    if (same(now, before)) {
        dialogs_.setWaitCursor(false);
        return;
    }
    // A picture larger than the codec's work buffer falls back to 320 x 240 at the same bit
    // count; so does a size the peers cannot show, which would leave every pane dark.
    const std::size_t bytes = std::size_t(now.bitCount()) * std::size_t(now.height) * std::size_t(now.width) / 8;
    if (bytes > std::size_t(kMaxPictureBytes) || !IsSupportedFrameSize(now.width, now.height)) {
        device_->setFormat(CaptureFormat{kFallbackWidth, kFallbackHeight, now.pixels});
        now = device_->format();
    }
    // A large picture is sent at the default rate.
    if (now.width >= kFallbackWidth && now.height >= kFallbackHeight) {
        settings_.setFrameRate(kDefaultFrameRate);
        device_->setFrameInterval(frameIntervalFor(kDefaultFrameRate));
    }
    {
        std::lock_guard lock(sizeMutex_);
        captureSize_ = CaptureSize{now.width, now.height, now.bitCount()};
    }
    if (sizeChanged_)
        sizeChanged_(); // every effect processor takes its state again for the new size
    settings_.setCaptureSize(now.width, now.height);
    dialogs_.setWaitCursor(false);
}

void LocalVideoManager::runFrameRateDialog()
{
    if (captureWindow_) {
        int rate = dialogs_.chooseFrameRate(settings_.frameRate());
        if (rate >= 0) {
            if (rate == 0 || rate > kMaxFrameRate)
                rate = kDefaultFrameRate;
            settings_.setFrameRate(rate);
            if (device_)
                device_->setFrameInterval(frameIntervalFor(rate));
        }
        restartCapture();
    }
    postSettingsDone();
}

bool LocalVideoManager::setInputType(int type)
{
    if (type < kInputCamera || type > kInputCharacter)
        return false;
    inputType_ = type;
    if (type != kInputCharacter)
        killTimer(hwnd(), kCharacterTimer);
    if (type == kInputCamera) {
        if (device_) {
            stopCapture();
            const CaptureFormat f = device_->format();
            {
                std::lock_guard lock(sizeMutex_);
                captureSize_ = CaptureSize{f.width, f.height, f.bitCount()};
            }
            restartCapture();
        }
    } else {
        stopCapture();
    }
    return true;
}

void LocalVideoManager::setSelectiveSend(int slot, bool on)
{
    if (slot < 0 || slot >= MAX_REMOTE_CLIENTS)
        return;
    std::lock_guard lock(sendMutex_);
    kvoSetSendTarget(&sendInfo_, slot, on ? 1 : 0);
}

SelectiveSendInfo LocalVideoManager::sendInfo() const
{
    std::lock_guard lock(sendMutex_);
    return sendInfo_;
}

void LocalVideoManager::deliver(std::span<const uint8_t> frame, bool snapshot)
{
    if (frame.size() < std::size_t(kFrameHeaderBytes) || frame.size() > std::size_t(kMaxFrameBytes))
        return;
    if (snapshot && frame.size() <= std::size_t(kMaxSnapshotBytes) && context_.display.targets().snapshotWindow())
        context_.kernel.putSnapLocVideo(frame.data(), unsigned(frame.size()));
    if (sendPermission_ && sendSwitch_) {
        const SelectiveSendInfo info = sendInfo();
        context_.kernel.putCapVideoData(frame.data(), int(frame.size()), &info);
    }
    context_.display.show(kSourceLocal, frame, FrameRect{}, 0);
}

void LocalVideoManager::captured(const uint8_t* data, std::size_t bytes, const CaptureFormat& format)
{
    if (effectChanging_ || !data || bytes == 0 || inputType_ != kInputCamera || !captureSwitch_)
        return;
    const uint32_t now = context_.clock.now();
    const uint32_t gap = uint32_t(1500 / settings_.frameRate());
    if (!clockStarted_) {
        clockStarted_ = true;
        lastKept_ = now;
        return;
    }
    if (now - lastKept_ < gap)
        return;
    lastKept_ = now;
    CodecHold hold(context_.display.codec(), context_.display.codec().tryTake());
    if (!hold)
        return;
    // The encoder reads only the bytes the device filled: a short picture is refused, never
    // read past.
    const int n = encodeVideoFrame(bitmapFormatOf(format), {data, bytes}, captureSize(), kInputCamera,
                                   kDefaultQuality, frame_);
    if (n >= kFrameHeaderBytes)
        deliver({frame_.data(), std::size_t(n)}, true);
}

void LocalVideoManager::captureError(int code, const std::string& text)
{
    if (code == 0)
        return;
    {
        std::lock_guard lock(errorMutex_);
        errors_.emplace_back(code, text);
    }
    postMessage(hwnd(), WM_CAPTURE_ERROR, 0, 0);
}

int LocalVideoManager::sendScreenView(int x1, int y1, int x2, int y2)
{
    if (inputType_ != kInputScreenView || !sendSwitch_)
        return 1;
    const std::optional<PictureSize> size = screenViewSize(x1, y1, x2, y2);
    if (!size)
        return 1;
    CodecHold hold(context_.display.codec(), context_.display.codec().tryTake());
    if (!hold)
        return 1;
    std::vector<uint8_t> pixels;
    if (!grabber_ || !grabber_(x1, y1, x2, y2, size->width, size->height, pixels))
        return 1;
    BitmapFormat format;
    format.header.width = size->width;
    format.header.height = size->height;
    format.header.bitCount = 24;
    // The picture's own size is the capture size of this one frame.
    const int n = encodeVideoFrame(format, pixels, CaptureSize{size->width, size->height, 24}, kInputScreenView,
                                   kDefaultQuality, sourceFrame_);
    if (n >= kFrameHeaderBytes)
        deliver({sourceFrame_.data(), std::size_t(n)}, false);
    return 1;
}

int LocalVideoManager::sendCharacter()
{
    characterSends_ = 0;
    killTimer(hwnd(), kCharacterTimer);
    if (inputType_ != kInputCharacter)
        return 0;
    return repeatCharacter() ? 1 : 0;
}

bool LocalVideoManager::repeatCharacter()
{
    ++characterSends_;
    const CharacterSend result = sendCharacterPicture();
    // A codec busy with a peer's picture only puts this send off to the next tick, without
    // counting it: the picture still goes out its twenty times.
    if (result == CharacterSend::CodecBusy)
        --characterSends_;
    if (result != CharacterSend::Failed)
        setTimer(hwnd(), kCharacterTimer, intervalMs(kCharacterRepeat));
    return result == CharacterSend::Sent;
}

bool LocalVideoManager::loadCharacter(const std::string& path)
{
    return settings_.setCharacterPath(path);
}

bool LocalVideoManager::characterSelected() const
{
    return settings_.characterPath().size() > 4;
}

void LocalVideoManager::runRecordTimeDialog()
{
    VideoSettingsRecord r = settings_.get();
    const int shown = r.recordMinutes <= 1 || r.recordMinutes > 60 ? 30 : r.recordMinutes;
    const RecordTimeAnswer answer = dialogs_.chooseRecordMinutes(shown);
    if (answer.changed)
        optionsChanged_ = true;
    if (answer.minutes < 1 || answer.minutes > 60)
        return;
    r = settings_.get();
    r.recordMinutes = answer.minutes;
    settings_.set(r);
    context_.recordMinutes = answer.minutes;
}

bool LocalVideoManager::startImageEffect()
{
    if (!device_)
        return false;
    const CaptureFormat now = device_->format();
    if (now.width * now.height > 160 * 120) {
        stopCapture();
        const bool ok = device_->setFormat({160, 120, now.pixels});
        if (ok) {
            {
                std::lock_guard lock(sizeMutex_);
                captureSize_ = CaptureSize{160, 120, device_->format().bitCount()};
            }
            settings_.setCaptureSize(160, 120);
        }
        restartCapture();
        if (!ok)
            return false;
    }
    if (sizeChanged_)
        sizeChanged_();
    return true;
}

LocalVideoManager::CharacterSend LocalVideoManager::sendCharacterPicture()
{
    std::string path = settings_.characterPath();
    if (path.size() <= 4) {
        path = GetProgramPath(FOLDER_CHARACTER) + "Character1.bmp";
        settings_.setCharacterPath(path);
    }
    CodecHold hold(context_.display.codec(), context_.display.codec().tryTake());
    if (!hold)
        return CharacterSend::CodecBusy;
    const std::optional<std::vector<uint8_t>> file = readWholeFile(path);
    if (!file)
        return CharacterSend::Failed;
    CharacterPicture picture;
    const CharacterStatus status = readCharacterPicture(*file, picture);
    if (status != CharacterStatus::Ok) {
        debugOutput("video: character picture refused (%d)", int(status));
        return CharacterSend::Failed;
    }
    const BitmapInfoHeader& h = picture.format.header;
    captureSwitch_ = false;
    const int n = encodeVideoFrame(picture.format, picture.pixels, CaptureSize{h.width, h.height, h.bitCount},
                                   kInputCharacter, kDefaultQuality, sourceFrame_);
    if (n >= kFrameHeaderBytes)
        deliver({sourceFrame_.data(), std::size_t(n)}, false);
    captureSwitch_ = true;
    return n >= kFrameHeaderBytes ? CharacterSend::Sent : CharacterSend::Failed;
}

intptr_t LocalVideoManager::onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case WM_LOCVIDEOMNGR_SEND_ENABLE:
        sendPermission_ = lParam != 0;
        break;
    case WM_LOCVIDEOMNGR_SHOW_IN_WINDOW:
        setSnapshotWindow(KvoHWnd(lParam));
        break;
    case WM_LOCVIDEOMNGR_SHOW_IN_PARENT:
        setSnapshotWindow(0);
        break;
    case WM_LOCVIDEOMNGR_SHOW_PHOTO:
        showPhoto(context_);
        break;
    case WM_LOCVIDEOMNGR_PEERS_CHANGED:
        refreshAliases(context_);
        break;
    case WM_CAPTURE_ERROR: {
        std::pair<int, std::string> error;
        {
            std::lock_guard lock(errorMutex_);
            if (errors_.empty())
                break;
            error = std::move(errors_.front());
            errors_.pop_front();
        }
        const std::string caption = "Error# " + std::to_string(error.first);
        prompter().messageBox(context_.uiParent.load(), error.second, caption, MB_OK | MB_ICONWARNING);
        break;
    }
    case WM_TIMER:
        if (wParam == kCharacterTimer) {
            killTimer(hwnd(), kCharacterTimer);
            if (inputType_ != kInputCharacter || characterSends_ >= kMaxCharacterSends)
                break;
            repeatCharacter();
            break;
        }
        if (wParam >= kFormatTimer && wParam <= kSourceTimer && status_ == kCaptureRunning)
            break; // still stopping: the timer comes again
        killTimer(hwnd(), wParam);
        if (wParam >= kFormatTimer && wParam <= kFrameRateTimer) {
            // The dialog runs as the step of whoever asked for it.
            const OriginScope askedBy(dialogAskedBy_[wParam - kFormatTimer], "a video settings dialog asked for earlier");
            if (wParam == kFormatTimer) {
                runFormatDialog();
            } else if (wParam == kDisplayTimer || wParam == kSourceTimer) {
                if (device_) {
                    configDialog_ = true;
                    dialogs_.deviceSettings(*device_, wParam == kDisplayTimer ? "display" : "source");
                    configDialog_ = false;
                    restartCapture();
                }
                postSettingsDone();
            } else {
                runFrameRateDialog();
            }
        }
        break;
    default:
        break;
    }
    return 0;
}

} // namespace kvo::video
