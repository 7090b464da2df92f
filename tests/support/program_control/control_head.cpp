// The camera control dialog as a user works it: the step chosen with its radio buttons and a
// direction button pressed and let go. The dialog opens as the program opens it (a pane's
// menu, the Connect dialog's password: see control_acsry.cpp).
#include "control.h"

#include <QAbstractButton>
#include <QDialog>

namespace kvo::control {
namespace {

constexpr int kFirstStepRadio = 1205;

// The five direction buttons carry no names: they are made left, right, up, down, centre.
QList<QWidget*> directionButtons(QWidget* dialog)
{
    QList<QWidget*> buttons;
    for (QWidget* child : dialog->findChildren<QWidget*>())
        if (QString::fromLatin1(child->metaObject()->className()).endsWith("CHeadMoveButton"))
            buttons.append(child);
    return buttons;
}

QJsonObject describe(QWidget* dialog)
{
    QJsonArray directions;
    for (QWidget* button : directionButtons(dialog))
        directions.append(button->isEnabled());
    return {{"title", dialog->windowTitle()}, {"directions", directions}};
}

// The open camera control dialog: its title and which direction buttons take a press.
QJsonObject cameraState(const QJsonObject&)
{
    QWidget* dialog = findWidget("CCameraControlDlg");
    if (!dialog)
        return failure("no camera control dialog");
    return success(describe(dialog));
}

// {"button": 0 left, 1 right, 2 up, 3 down, 4 centre, "step": 1..3}: the step's radio clicked,
// then the direction button pressed and let go at once (one command, no repetition).
QJsonObject cameraPress(const QJsonObject& a)
{
    QWidget* dialog = findWidget("CCameraControlDlg");
    if (!dialog)
        return failure("no camera control dialog");
    const int step = a.value("step").toInt(1);
    QWidget* radio = findChild(dialog, "QRadioButton", "c" + QString::number(kFirstStepRadio + step - 1));
    const QList<QWidget*> buttons = directionButtons(dialog);
    const int index = a.value("button").toInt();
    QWidget* button = index >= 0 && index < buttons.size() ? buttons[index] : nullptr;
    if (!radio || !button || step < 1 || step > 3 || buttons.size() != 5)
        return failure("no such step or direction");
    if (!radio->isEnabled() || !button->isEnabled())
        return failure("the dialog takes no press now");
    click(radio);
    mousePress(button, Qt::LeftButton, button->rect().center());
    mouseRelease(button, Qt::LeftButton, button->rect().center());
    return success(describe(dialog));
}

const CommandRegistration registrations[] = {
    {"camera.state", cameraState},
    {"camera.press", cameraPress},
};

} // namespace
} // namespace kvo::control
