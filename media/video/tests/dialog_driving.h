#pragma once
// Working a modal dialog the code under test opens and waits on: the step runs on the GUI
// thread inside the dialog's own event loop, once the dialog is on screen.
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

namespace kvo::video::test {

inline void whenDialogOpens(std::function<void(QDialog&)> step)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, step = std::move(step)] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        step(*dialog);
    });
    poll->start();
}

template <typename T>
T& child(QDialog& dialog, const char* name)
{
    T* found = dialog.findChild<T*>(name);
    if (!found)
        qFatal("the dialog has no %s", name);
    return *found;
}

} // namespace kvo::video::test
