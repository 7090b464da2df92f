// The MIDI player as a member meets it: the "MIDI Player" window opened as the program's menu
// opens it, a song chosen in its list and played with Auto Run on, and what the window shows.
#include "control.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QWidget>

namespace kvo::control {
namespace {

// The window is the one titled so; its class has no name of its own.
QWidget* playerWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowTitle() == QLatin1String("MIDI Player") && findChild(widget, "QComboBox", "list"))
            return widget;
    return nullptr;
}

// {"file"}: the song of that name chosen in the list, Auto Run ticked when it is not, and Play
// pressed.
QJsonObject play(const QJsonObject& a)
{
    QWidget* window = playerWindow();
    if (!window || !window->isVisible())
        return failure("the MIDI Player window is not open");
    auto* list = qobject_cast<QComboBox*>(findChild(window, "QComboBox", "list"));
    auto* autoRun = qobject_cast<QCheckBox*>(findChild(window, "QCheckBox", "autoRun"));
    auto* playButton = qobject_cast<QAbstractButton*>(findChild(window, "QPushButton", "play"));
    if (!list || !autoRun || !playButton)
        return failure("the MIDI Player window has no list, Auto Run or Play");
    const int row = list->findText(a.value("file").toString(), Qt::MatchFixedString);
    if (row < 0)
        return failure("the list has no " + a.value("file").toString());
    list->setCurrentIndex(row);
    if (!autoRun->isChecked())
        click(autoRun);
    if (!playButton->isEnabled())
        return failure("Play is disabled");
    click(playButton);
    return success();
}

QJsonObject state(const QJsonObject&)
{
    QWidget* window = playerWindow();
    if (!window)
        return success({{"open", false}});
    auto* list = qobject_cast<QComboBox*>(findChild(window, "QComboBox", "list"));
    auto* autoRun = qobject_cast<QCheckBox*>(findChild(window, "QCheckBox", "autoRun"));
    auto* status = qobject_cast<QLabel*>(findChild(window, "QLabel", "status"));
    QJsonArray files;
    for (int i = 0; list && i < list->count(); ++i)
        files.append(list->itemText(i));
    return success({{"open", true},
                    {"visible", window->isVisible()},
                    {"files", files},
                    {"selected", list ? list->currentText() : QString()},
                    {"autoRun", autoRun && autoRun->isChecked()},
                    {"status", status ? status->text() : QString()}});
}

const CommandRegistration registrations[] = {
    {"midi.play", play},
    {"midi.state", state},
};

} // namespace
} // namespace kvo::control
