/*
 * Shows a "Wait...." dialog with an animated frame strip and a text line, and closes it once a
 * shared atomic flag is set. CWaitDialog creates the flag and the window; Close only sets the
 * flag, and the window's close timer checks it on each tick, then stops both timers, hides and
 * deletes itself later. RunWithWaitWindow runs the work on its own thread while a local event loop
 * keeps the user-interface thread painting.
 */
#include "wait_window.h"

#include "app_pictures.h"

#include "kvo/clock.h"
#include "kvo/skin/skin_resources.h"

#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <thread>

namespace {
constexpr kvo::Interval kWaitCloseTick{"app.wait_close_tick", 500};
constexpr kvo::Interval kWaitAnimationTick{"app.wait_animation_tick", 250};
} // namespace

CWaitAnimWnd::CWaitAnimWnd(QWidget* parent) : QWidget(parent) {}

bool CWaitAnimWnd::Load(int bitmapId, int frameWidth, int frameHeight, QRgb keyColour)
{
    // Drawn over the window's background, the key colour left out.
    strip_ = kvo::skin::keyedImage(kvo::skin::loadBitmapResource(bitmapId));
    keyColour_ = keyColour;
    frameWidth_ = frameWidth;
    frameHeight_ = frameHeight;
    return !strip_.isNull();
}

void CWaitAnimWnd::Start(int periodMs) { timer_.start(periodMs, this); }

void CWaitAnimWnd::Stop() { timer_.stop(); }

void CWaitAnimWnd::Tick()
{
    const int count = FrameCount();
    if (count <= 0)
        return;
    // frame_ starts at -1, so the first tick shows frame 0; a 200-pixel strip with 50-pixel frames
    // gives 4 frames, played 0, 1, 2, 3, 0.
    frame_ = frame_ >= count - 1 ? 0 : frame_ + 1;
    update();
}

void CWaitAnimWnd::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == timer_.timerId())
        Tick();
}

void CWaitAnimWnd::paintEvent(QPaintEvent*)
{
    // Nothing is drawn before the first tick or when the strip failed to load.
    if (frame_ < 0 || strip_.isNull())
        return;
    QPainter painter(this);
    // The source rectangle picks the frame's column: frame 2 of 50-pixel frames takes x 100 to
    // 149.
    painter.drawImage(QPoint(0, 0), strip_, QRect(frameWidth_ * frame_, 0, frameWidth_, frameHeight_));
}

CWaitWnd::CWaitWnd(std::shared_ptr<std::atomic<bool>> closeFlag, const QString& text, bool showCancel)
    : closeFlag_(std::move(closeFlag)), showCancel_(showCancel)
{
    setWindowTitle(QStringLiteral("Wait...."));
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    SetBackground(app_pictures::kWaitBackground, Tile);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    anim_ = new CWaitAnimWnd(this);
    anim_->setObjectName(QStringLiteral("1001"));
    anim_->setFixedSize(50, 50);
    anim_->Load(app_pictures::kWaitAnimation, 50, 50, kvo::skin::kKeyColour);
    anim_->Start(static_cast<int>(kvo::intervalMs(kWaitAnimationTick)));
    row->addWidget(anim_);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("1000"));
    text_->setMinimumWidth(220);
    if (!text.isEmpty())
        text_->setText(text);
    row->addWidget(text_, 1);
    layout->addLayout(row);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setVisible(showCancel_);
    connect(cancel, &QPushButton::clicked, this, [this] {
        // Cancel is hidden when showCancel_ is false; the check keeps it inert then too.
        if (showCancel_) {
            closeFlag_->store(true);
            finish();
        }
    });
    layout->addWidget(cancel, 0, Qt::AlignRight);
    closeTimer_.start(static_cast<int>(kvo::intervalMs(kWaitCloseTick)), this);
}

void CWaitWnd::CloseTick()
{
    // A missing flag also ends the window, so it never waits on nothing.
    if (!closeFlag_ || closeFlag_->load())
        finish();
}

void CWaitWnd::finish()
{
    closeTimer_.stop();
    if (anim_) {
        anim_->Stop();
        anim_->hide();
    }
    hide();
    // Deleted later because finish runs from the window's own timer, key and button handlers.
    deleteLater();
}

void CWaitWnd::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == closeTimer_.timerId())
        CloseTick();
    else
        CDibDialog::timerEvent(event);
}

void CWaitWnd::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (showCancel_) {
            closeFlag_->store(true);
            finish();
        }
        return;
    }
    // Escape is swallowed so it cannot end the wait.
    if (key == Qt::Key_Escape)
        return;
    CDibDialog::keyPressEvent(event);
}

// Escape and the window manager's close do not end the wait: the work decides.
void CWaitWnd::reject() {}

CWaitDialog::~CWaitDialog() { Close(); }

void CWaitDialog::Open()
{
    // While the window lives a second Open does nothing; the QPointer clears when the window is
    // deleted.
    if (window_)
        return;
    closeFlag_ = std::make_shared<std::atomic<bool>>(false);
    window_ = new CWaitWnd(closeFlag_, text, showCancel);
    window_->setAttribute(Qt::WA_DeleteOnClose);
    window_->show();
}

void CWaitDialog::Close()
{
    // Without an Open there is no flag and this does nothing. The window shares ownership of the
    // flag, so it still closes at its next tick after this handle is destroyed.
    if (closeFlag_)
        closeFlag_->store(true);
}

void RunWithWaitWindow(const QString& text, const QString& name, const std::function<void()>& work)
{
    CWaitDialog wait;
    wait.text = text;
    wait.name = name;
    wait.Open();
    std::atomic<bool> done{false};
    QEventLoop loop;
    std::thread worker([&] {
        work();
        done.store(true);
        // Queued so quit runs on the user-interface thread; if it lands before exec starts, the
        // loop still receives it and returns.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    if (!done.load())
        loop.exec();
    // The worker captures these locals by reference, so it must be joined before they go.
    worker.join();
    wait.Close();
}
