#pragma once
// Input as the window system delivers it (spontaneous), so that the program's application object
// takes it as the user's own, without a window system behind the test.
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

namespace kvo::test {

// A left click in the middle of the widget.
inline void clickSpontaneously(QWidget* widget)
{
    const QPoint at = widget->rect().center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QSpontaneKeyEvent::setSpontaneous(&event);
        QCoreApplication::instance()->notify(widget, &event);
    }
}

} // namespace kvo::test
