// Voice and video as a room's members use them: talking through the chat window's Always Mode
// and Talk buttons; and for the room's benchmark, the clock times that line a member's microphone and
// camera up with what another member hears and sees. With $KVO_ROOM_STAMP_CAMERA set, every
// camera picture carries its number (eight black or white cells across its middle) and the
// time it was taken is kept; a member told to watch a pane reads the number of each picture
// painted there and keeps when it was painted.
#include "control.h"

#include "camera_tap.h"
#include "picture_code.h"
#include "kvo/capture_device.h"
#include "kvoAudio.h"
#include "kvoVideo.h"

#include <QAbstractButton>
#include <QApplication>
#include <QChildEvent>
#include <QImage>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

namespace kvo::control {
namespace {

using kvo::CaptureFormat;
using kvo::CapturePixels;

long long monotonicMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The chat window's talk buttons: Talk (held while talking) and Always Mode (a switch; while it
// is on, Talk is disabled and the voice goes out whenever it is above the threshold). The
// window's classes have no meta-object of their own, so the buttons are known by their tips,
// both in the one window.
struct TalkButtons {
    QAbstractButton* hold = nullptr;
    QAbstractButton* always = nullptr;
};

QAbstractButton* buttonWithTip(QWidget* window, const QString& tip)
{
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (button->toolTip() == tip)
            return button;
    return nullptr;
}

TalkButtons talkButtons()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        TalkButtons b{buttonWithTip(window, "Talk"), buttonWithTip(window, "Always Mode")};
        if (b.hold && b.always)
            return b;
    }
    return {};
}

QJsonObject noTalkButtons()
{
    QJsonObject answer = failure("no chat window with talk buttons");
    answer.insert("windows", visibleWindows());
    return answer;
}

// {"on"?}: with "on", clicks Always Mode when it is not already as asked; says whether it is on,
// and the voice threshold in force (dB).
QJsonObject talk(const QJsonObject& a)
{
    const TalkButtons b = talkButtons();
    if (!b.hold)
        return noTalkButtons();
    if (a.contains("on") && a.value("on").toBool() == b.hold->isEnabled())
        click(b.always);
    double speaker = 0, mic = 0, threshold = 0;
    BvAudio_GetVolume(&speaker, &mic, &threshold);
    return success({{"always", !b.hold->isEnabled()}, {"threshold", threshold}});
}

// {"down"}: presses (or lets go of) the Talk button, as a user holds it while talking: every
// buffer goes out, the quiet ones too.
QJsonObject holdTalk(const QJsonObject& a)
{
    QAbstractButton* hold = talkButtons().hold;
    if (!hold)
        return noTalkButtons();
    if (!hold->isEnabled())
        return failure("Talk is disabled while Always Mode is on");
    const QPoint middle = hold->rect().center();
    if (a.value("down").toBool())
        mousePress(hold, Qt::LeftButton, middle);
    else
        mouseRelease(hold, Qt::LeftButton, middle);
    return success({{"down", hold->isDown()}});
}

// Closes and opens the microphone again, so that its file plays from the start; says when, on
// the monotonic clock every process shares, in microseconds around the opening.
QJsonObject restartMicrophone(const QJsonObject&)
{
    BvAudio_StopAudioRecording();
    const long long before = monotonicMicros();
    const int opened = BvAudio_StartAudioRecording();
    const long long after = monotonicMicros();
    if (!opened)
        return failure("the microphone did not open again");
    return success({{"before", before}, {"after", after}});
}

constexpr std::size_t kKeptStamps = 2000;

struct Stamp {
    int code;
    long long t;
};

QJsonArray stampList(const std::deque<Stamp>& stamps)
{
    QJsonArray list;
    for (const Stamp& s : stamps)
        list.append(QJsonArray{s.code, s.t});
    return list;
}

// The camera's pictures as they are taken: numbered, and when. Written on the camera's thread.
class CameraStamps {
public:
    const uint8_t* mark(const uint8_t* data, std::size_t bytes, const CaptureFormat& format)
    {
        const long long t = monotonicMicros();
        copy_.assign(data, data + bytes);
        const int code = next_++ & ((1 << kvo::test::kCodeCells) - 1);
        kvo::test::paintCode(copy_.data(), format, code);
        std::lock_guard lock(mutex_);
        stamps_.push_back({code, t});
        if (stamps_.size() > kKeptStamps)
            stamps_.pop_front();
        return copy_.data();
    }
    QJsonArray list()
    {
        std::lock_guard lock(mutex_);
        return stampList(stamps_);
    }

private:
    std::vector<uint8_t> copy_; // the camera's thread only
    int next_ = 0;              // the camera's thread only
    std::mutex mutex_;
    std::deque<Stamp> stamps_;  // guarded by mutex_
};

CameraStamps& cameraStamps()
{
    static CameraStamps stamps;
    return stamps;
}

// A peer's pane: each painting of it (or of the layer the video library lays over it) is
// noted, and once painted its picture's number is read in the video rectangle; a number seen
// for the first time is kept with the time of its painting.
class PaneWatch : public QObject {
public:
    PaneWatch(QWidget* pane, QRect video) : pane_(pane), video_(video)
    {
        setParent(pane);
        watch(pane);
        for (QWidget* child : pane->findChildren<QWidget*>())
            watch(child);
    }
    QJsonArray list() const { return stampList(shown_); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded)
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
                watch(child);
        if (event->type() == QEvent::Paint && !grabbing_ && !pending_) {
            pending_ = true;
            paintedAt_ = monotonicMicros();
            soon(this, [this] { read(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void watch(QWidget* widget) { widget->installEventFilter(this); }
    void read()
    {
        pending_ = false;
        if (!pane_)
            return;
        // The layer the pictures are drawn on, alone: grabbing the pane would run its paint
        // event, which asks the video library to draw its picture again.
        QWidget* layer = pane_->findChild<QWidget*>(QStringLiteral("kvoPictureLayer"), Qt::FindDirectChildrenOnly);
        grabbing_ = true;
        const QImage image = (layer ? layer : pane_.data())->grab().toImage();
        grabbing_ = false;
        const int code = kvo::test::readCode(image, video_);
        if (code < 0)
            return; // not a numbered picture
        if (code == last_)
            return;
        last_ = code;
        shown_.push_back({code, paintedAt_});
        if (shown_.size() > kKeptStamps)
            shown_.pop_front();
    }

    QPointer<QWidget> pane_;
    QRect video_;
    bool grabbing_ = false, pending_ = false;
    long long paintedAt_ = 0;
    int last_ = -1;
    std::deque<Stamp> shown_;
};

constexpr int kRemotePaneBaseId = 90002;
QPointer<PaneWatch> g_watch;

// {"slot", "rect": [x1, y1, x2, y2]}: watches that slot's pane, whose video fills rect.
QJsonObject watchPane(const QJsonObject& a)
{
    const int slot = a.value("slot").toInt(-1);
    QWidget* pane = findWidget("CRemoteVideoWnd", QString::number(kRemotePaneBaseId + slot), false);
    const QJsonArray r = a.value("rect").toArray();
    if (!pane || r.size() != 4)
        return failure("no pane for slot " + QString::number(slot) + " or no video rectangle");
    const QRect video(QPoint(r[0].toInt(), r[1].toInt()), QPoint(r[2].toInt() - 1, r[3].toInt() - 1));
    if (!pane->rect().contains(video))
        return failure("the video rectangle is outside the pane");
    delete g_watch;
    g_watch = new PaneWatch(pane, video);
    return success();
}

// The numbered pictures: those this member's camera took ("taken") and those its watched pane
// painted ("shown"), each [number, monotonic microseconds].
QJsonObject stamps(const QJsonObject&)
{
    return success({{"taken", cameraStamps().list()}, {"shown", g_watch ? g_watch->list() : QJsonArray{}}});
}

// {"slot"}: the size of the peer's video as the video library knows it (0 x 0 before its first
// picture): a pane enlarges only a video whose size is known.
QJsonObject videoSize(const QJsonObject& a)
{
    int width = 0, height = 0;
    BvVideo_GetVideoSize(a.value("slot").toInt(-1), &width, &height, 0);
    return success({{"width", width}, {"height", height}});
}

const CommandRegistration registrations[] = {
    {"video.size", videoSize},
    {"voice.talk", talk},
    {"voice.hold", holdTalk},
    {"voice.restart", restartMicrophone},
    {"video.watch", watchPane},
    {"video.stamps", stamps},
};

} // namespace
} // namespace kvo::control

// Before the video library makes its cameras.
static void numberCameraPictures()
{
    if (!std::getenv("KVO_ROOM_STAMP_CAMERA"))
        return;
    kvo::setCaptureSystemMaker([](const kvo::CaptureSettings&) -> std::unique_ptr<kvo::CaptureSystem> {
        return std::make_unique<kvo::test::TappedCameras>(
            kvo::makeVirtualCaptureSystem(), [](const uint8_t* data, std::size_t bytes, const kvo::CaptureFormat& format) {
                return kvo::control::cameraStamps().mark(data, bytes, format);
            });
    });
}
Q_COREAPP_STARTUP_FUNCTION(numberCameraPictures)
