// Voice and video as a room's members use them: talking through the chat window's Always Mode
// button, and for the room's benchmark the clock times that line a member's microphone and
// camera up with what another member hears and sees.
#include "control.h"

#include "kvoAudio.h"

#include <QAbstractButton>
#include <QApplication>

#include <chrono>

namespace kvo::control {
namespace {

long long monotonicMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The chat window's talk buttons: Talk (held while talking) and Always Mode (a switch; while it
// is on, Talk is disabled and the voice goes out whenever it is above the threshold). The
// window's classes have no meta-object of their own, so the buttons are known by their tips.
QAbstractButton* talkButton(const QString& tip)
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* button = qobject_cast<QAbstractButton*>(widget);
        if (button && button->toolTip() == tip && button->window()->isVisible())
            return button;
    }
    return nullptr;
}

// {"on"?}: with "on", clicks Always Mode when it is not already as asked; says whether it is on,
// and the voice threshold in force (dB).
QJsonObject talk(const QJsonObject& a)
{
    QAbstractButton* always = talkButton("Always Mode");
    QAbstractButton* hold = talkButton("Talk");
    if (!always || !hold)
    {
        QJsonObject answer = failure("no chat window with talk buttons");
        answer.insert("windows", visibleWindows());
        return answer;
    }
    if (a.contains("on") && a.value("on").toBool() == hold->isEnabled())
        click(always);
    double speaker = 0, mic = 0, threshold = 0;
    BvAudio_GetVolume(&speaker, &mic, &threshold);
    return success({{"always", !hold->isEnabled()}, {"threshold", threshold}});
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

const CommandRegistration registrations[] = {
    {"voice.talk", talk},
    {"voice.restart", restartMicrophone},
};

} // namespace
} // namespace kvo::control
