#pragma once
// The "Wait...." window shown while the hub does a long piece of work. Qt widgets live on one
// thread, so the window is shown on the user-interface thread and the long work is what moves
// off it (RunWithWaitWindow). The handle and the window share one close flag: Close sets it,
// and the window's half-second tick closes the window once it is set, also when Close came
// before the first tick or the handle is already gone.
// Owner thread: the user-interface thread.
#include "kvo/skin/dib_dialog.h"

#include <QBasicTimer>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;

// A child that plays a strip of equal frames, one per tick.
class CWaitAnimWnd final : public QWidget {
    Q_OBJECT
public:
    explicit CWaitAnimWnd(QWidget* parent);
    // The strip of the bitmap resource; keyColour is kept for the record, frames are drawn as they are.
    bool Load(int bitmapId, int frameWidth, int frameHeight, QRgb keyColour);
    void Start(int periodMs);
    void Stop();
    // One tick of the animation: the next frame, after the last the first.
    void Tick();
    int Frame() const { return frame_; }
    int FrameCount() const { return frameWidth_ > 0 ? strip_.width() / frameWidth_ : 0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int frame_ = -1;
    QRgb keyColour_ = 0;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    QImage strip_;
    QBasicTimer timer_;
};

class CWaitWnd final : public CDibDialog {
    Q_OBJECT
public:
    CWaitWnd(std::shared_ptr<std::atomic<bool>> closeFlag, const QString& text, bool showCancel);
    // One tick of the close timer: the window ends when the flag is set.
    void CloseTick();
    CWaitAnimWnd* Animation() const { return anim_; }
    QLabel* TextLabel() const { return text_; }

protected:
    void timerEvent(QTimerEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    void finish();

    std::shared_ptr<std::atomic<bool>> closeFlag_;
    bool showCancel_;
    CWaitAnimWnd* anim_ = nullptr;
    QLabel* text_ = nullptr;
    QBasicTimer closeTimer_;
};

class CWaitDialog {
public:
    CWaitDialog() = default;
    ~CWaitDialog();
    CWaitDialog(const CWaitDialog&) = delete;
    CWaitDialog& operator=(const CWaitDialog&) = delete;

    QString text;
    QString name; // kept for the record: the flag needs no name to be found
    bool showCancel = false;

    // Shows the window and returns at once.
    void Open();
    // Tells the window to close; it goes at its next tick.
    void Close();
    CWaitWnd* Window() const { return window_; }

private:
    std::shared_ptr<std::atomic<bool>> closeFlag_;
    QPointer<CWaitWnd> window_;
};

// Opens the wait window, runs work on a thread of its own while the user-interface thread
// keeps the window drawn, then closes the window. Returns when the work has ended.
void RunWithWaitWindow(const QString& text, const QString& name, const std::function<void()>& work);
