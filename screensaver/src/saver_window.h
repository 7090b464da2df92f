#pragma once
// A window of the slide show: one per screen (or per quarter of the screen, or one inside a
// window given by the desktop). A timer changes the picture every Delay seconds with a
// transition; the user's input ends the saver, or with the key and mouse commands pauses,
// goes forward or back. The pictures are read and fitted on a loading thread, one change at
// a time; the window draws the result. A small preview shows only a still picture.
// Owner: the GUI thread. The loading thread touches only the chooser and the picture of the
// change it was given, and reports back through a queued call.
#include "bitmap_ex.h"
#include "mt_random.h"
#include "saver_input.h"
#include "saver_music.h"
#include "saver_settings.h"
#include "slide_list.h"
#include "transition_player.h"

#include <QImage>
#include <QSettings>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace vistrelle {

class SaverWindow;

// What a window asks of the application: the process-wide closing flag, the windows to
// broadcast a command to, and the close of them all.
class SaverHost {
public:
    virtual ~SaverHost() = default;
    virtual bool closing() const = 0;
    virtual void setClosing() = 0;
    virtual void broadcastUserCmd(int cmd) = 0;
    virtual void closeAllWindows() = 0;
    // A message box of the first tick (no folder, no picture).
    virtual void showMessage(const QString& text) = 0;
};

struct SaverWindowOptions {
    bool smallPreview = false;
    bool noSound = false;
    bool hasParent = false;
    TickSource ticks = steadyTicks();
    RandomSource* random = nullptr;  // the process's generator when null
    std::function<std::unique_ptr<QSettings>()> openSettings = openSaverSettings;
    std::function<std::unique_ptr<MusicBackend>()> makeBackend = makeMusicBackend;
    int firstTickMs = 250;
    // The display's depth for the pictures (8 or less: palette pictures, no dissolve).
    int displayDepth = 24;
};

class SaverWindow : public QWidget {
public:
    SaverWindow(SaverHost& host, SaverWindowOptions options, QWidget* parent = nullptr);
    ~SaverWindow() override;

    void UserCmd(int cmd);          // 1 pause or resume, 2 next, 3 previous
    void ChangeImage(bool back);
    void RequestClose();
    void StopShow();
    // The first tick's work, also callable by tests: settings, lists, music.
    void ScrInit();
    void tick();

    bool paused() const { return paused_; }
    bool changing() const { return inChange_; }
    bool settingsLoaded() const { return settings_.delay > 0 && loaded_; }
    const SaverSettings& settings() const { return settings_; }
    const SlideChooser& chooser() const { return chooser_; }
    const QImage& screenImage() const { return screen_; }
    SaverMusic* music() const { return music_.get(); }
    int timerInterval() const { return timer_.isActive() ? timer_.interval() : -1; }

    // Told after each picture is on screen, with its caption.
    std::function<void(const QString& path)> shown;

    // The still picture of a small preview.
    static QImage previewStill();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Change;
    void act(InputAction action);
    void ShowNextImage(bool back);
    void finishChange(std::shared_ptr<Change> change);
    void ShowBitmap(bool withEffect);
    void finishShow();
    bool VerifyPassword();
    void joinLoader();

    SaverHost& host_;
    SaverWindowOptions options_;
    RandomSource& random_;
    SaverSettings settings_;
    bool loaded_ = false;
    QStringList folders_;
    InputRules input_;
    CloseGate gate_;
    SlideChooser chooser_;
    MusicChooser musicChooser_;
    std::unique_ptr<SaverMusic> music_;
    std::vector<int> effects_;
    CBitmapEx display_;
    QImage screen_;
    TransitionPlayer player_;
    QTimer timer_;
    std::thread loader_;
    std::atomic<int> savedIndex_{-2};
    int W_ = 0, H_ = 0;
    bool paused_ = false, closing_ = false, inTimer_ = false, inChange_ = false, inPassword_ = false;
};

} // namespace vistrelle
