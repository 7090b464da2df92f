#pragma once
// The local video manager: the hidden window (control id 400001) that the peer kernel knows as
// the local picture's manager, and the camera capture behind it. It lists and connects the
// capture drivers, asks for a small picture, paces the stream to the frame rate, codes each kept
// picture and hands it to the peers, the snapshot store and the local display.
//
// Threads: created, used and destroyed on the window thread; captured() runs on the capture
// device's thread and meets the window thread only through the codec gate, the atomic
// switches and the settings' lock.
#include "kvo/capture_device.h"
#include "kvo/clock.h"
#include "kvo/event_origin.h"
#include "kvo/peer_records.h"
#include "kvo/window.h"
#include "frame_codec.h"
#include "video_context.h"
#include "video_settings.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvo::video {

inline constexpr int kLocalVideoManagerControlId = 400001;
// The capture status codes of a running and an ended capture.
inline constexpr int kCaptureRunning = 300;
inline constexpr int kCaptureEnded = 301;

// What the recording-time dialog ends with: the minutes 1..60 chosen with OK (-1 when
// cancelled), and whether the user changed the value on the way (also when cancelled).
struct RecordTimeAnswer {
    int minutes = -1;
    bool changed = false;
};

// What the user is asked; tests script it, the exports show dialogs.
class VideoDialogs {
public:
    virtual ~VideoDialogs() = default;
    // The chosen driver index, or -1 when cancelled.
    virtual int chooseDriver(const std::vector<CaptureDriverInfo>& drivers, int current) = 0;
    // The chosen rate, or -1 when cancelled.
    virtual int chooseFrameRate(int current) = 0;
    // The recording time, the dialog opening at shown minutes.
    virtual RecordTimeAnswer chooseRecordMinutes(int shown) = 0;
    // The device's own settings (its controls); true when the user changed something.
    virtual bool deviceSettings(CaptureDevice& device, const char* kind) = 0;
    // The picture layout and size chosen among what the device offers, opening at current;
    // none when cancelled (and from dialogs that have no format choice).
    virtual std::optional<CaptureFormat> chooseFormat(const std::vector<CaptureFormatOffer>& offers,
                                                      const CaptureFormat& current);
    // The wait cursor while the drivers are looked for.
    virtual void setWaitCursor(bool) {}
};

// The driver table keeps names and versions in 50-byte fields.
inline constexpr std::size_t kDriverTextField = 50;

class LocalVideoManager final : public HiddenWindow, public CaptureSink {
public:
    LocalVideoManager(VideoContext& context, CaptureSystem& system, VideoSettings& settings, VideoDialogs& dialogs,
                      KvoHWnd parent);
    ~LocalVideoManager() override;

    // The capture window's life: created hidden, connected to a driver, streaming.
    bool createCaptureWindow();
    bool hasCaptureWindow() const { return captureWindow_; }
    // Index of the driver to use, -1 when there is none, -2 while one is connected.
    int selectDriver(bool showDialog);
    bool connect(bool choose, bool showDialog);
    // The disconnected driver's index, or -1 when none was connected.
    int disconnect(bool destroy);
    bool connected() const { return device_ != nullptr; }
    bool driversFound() const { return !drivers_.empty(); }
    const std::vector<CaptureDriverInfo>& drivers() const { return drivers_; }
    bool configDialogOpen() const { return configDialog_; }
    int captureStatus() const { return status_; }
    // Width, height, bit count and compression of the driver's format; false when none.
    bool driverFormat(int out[4]) const;
    CaptureSize captureSize() const;

    // The deferred dialogs: 0 without a capture window (the settings-done notice still comes
    // for the display and source dialogs), else 1; the dialog runs from a timer.
    int startFormatDialog();
    int startSourceDialog();
    int startDisplayDialog();
    int startFrameRateDialog();

    void setCaptureSwitch(bool on) { captureSwitch_ = on; }
    void setSendSwitch(bool on) { sendSwitch_ = on; }
    void setSendPermission(bool on) { sendPermission_ = on; }
    bool sendPermission() const { return sendPermission_; }
    void setEffectChanging(bool on) { effectChanging_ = on; }
    // Called on the window thread whenever the capture size may have changed.
    void setCaptureSizeChanged(std::function<void()> changed) { sizeChanged_ = std::move(changed); }
    // 0 camera, 1 screen view, 2 character picture; anything else is refused (false).
    bool setInputType(int type);
    int inputType() const { return inputType_; }
    // The window the snapshot is shown in (the display draws the local picture there too).
    void setSnapshotWindow(KvoHWnd window) { context_.display.targets().setSnapshotWindow(window); }
    // Slot 0..8; selective when one to eight of the nine flags are set.
    void setSelectiveSend(int slot, bool on);
    SelectiveSendInfo sendInfo() const;

    // A coded local picture to the peers and the local display, and a camera picture also to
    // the snapshot store. Any thread.
    void deliver(std::span<const uint8_t> frame, bool snapshot);

    // The screen view: one picture of the screen rectangle, when the input type is the screen
    // view, the send switch is on and the codec is free. Always 1.
    using ScreenGrabber = std::function<bool(int x1, int y1, int x2, int y2, int width, int height,
                                             std::vector<uint8_t>& bgrBottomUp)>;
    void setScreenGrabber(ScreenGrabber grabber) { grabber_ = std::move(grabber); }
    int sendScreenView(int x1, int y1, int x2, int y2);
    // The character picture: sent now and then once a second, 20 times in all; 1 when a
    // picture was sent.
    int sendCharacter();
    // Stores the path as the character picture; false when it does not fit the settings.
    bool loadCharacter(const std::string& path);
    bool characterSelected() const;
    // The recording-time dialog; the changed-options flag tells whether the minutes changed.
    void runRecordTimeDialog();
    bool optionsChanged() const { return optionsChanged_; }
    // The camera at 160 x 120 for the effect processors unless it is already that small;
    // false when it refuses.
    bool startImageEffect();
    int characterSends() const { return characterSends_; }

    // The capture device's pictures (capture thread).
    void captured(const uint8_t* data, std::size_t bytes, const CaptureFormat& format) override;
    // A device failure (capture thread): the user is told in a message box "Error# code" with
    // the device's text, shown from the window thread.
    void captureError(int code, const std::string& text) override;
    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

private:
    // Fills the driver table, names and versions cut to their fields.
    void listDrivers(bool waitCursor);
    void stopCapture();
    void restartCapture();
    void postSettingsDone();
    void runFormatDialog();
    // The chosen format, with the rules a format change follows (see the definition).
    void applyChosenFormat(const CaptureFormat& chosen, const CaptureFormat& before);
    void runFrameRateDialog();
    enum class CharacterSend { Sent, CodecBusy, Failed };
    CharacterSend sendCharacterPicture();
    // One send of the repetition; the timer runs on after a send and after a busy codec.
    bool repeatCharacter();

    VideoContext& context_;
    CaptureSystem& system_;
    VideoSettings& settings_;
    VideoDialogs& dialogs_;
    bool captureWindow_ = false;
    std::vector<CaptureDriverInfo> drivers_;
    std::unique_ptr<CaptureDevice> device_;
    int deviceIndex_ = -1;
    bool configDialog_ = false;
    // Who asked for each settings dialog that waits for the capture to stop (format, display,
    // source, frame rate): the user's request stays his through the timer, so his dialog runs.
    EventOrigin dialogAskedBy_[4] = {EventOrigin::Outside, EventOrigin::Outside, EventOrigin::Outside,
                                     EventOrigin::Outside};
    void startDialogTimer(uintptr_t timerId);
    std::atomic<int> status_{kCaptureEnded};
    std::atomic<int> inputType_{0};
    std::atomic<bool> captureSwitch_{true};
    std::atomic<bool> sendSwitch_{true};
    std::atomic<bool> sendPermission_{false};
    std::atomic<bool> effectChanging_{false};
    mutable std::mutex sizeMutex_;
    CaptureSize captureSize_;      // guarded by sizeMutex_
    mutable std::mutex sendMutex_;
    SelectiveSendInfo sendInfo_{}; // guarded by sendMutex_
    std::mutex errorMutex_;
    std::deque<std::pair<int, std::string>> errors_; // guarded by errorMutex_
    ScreenGrabber grabber_;
    std::function<void()> sizeChanged_;
    int characterSends_ = 0;
    bool optionsChanged_ = false;
    std::vector<uint8_t> sourceFrame_; // the screen view's and character picture's frame
    // Capture thread only.
    bool clockStarted_ = false;
    uint32_t lastKept_ = 0;
    std::vector<uint8_t> frame_;
};

} // namespace kvo::video
