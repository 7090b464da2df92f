/*
 * A label that acts as a link: the constructor underlines it and sets the hand cursor, applyColour
 * paints the text from visited_, and mousePressEvent opens or copies link().
 */
#include "static_link.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMouseEvent>

namespace vistrelle {

StaticLink::StaticLink(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    applyColour();
}

void StaticLink::applyColour()
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, visited_ ? QColor(0x80, 0x00, 0x80) : QColor(0x00, 0x00, 0xFF));
    setPalette(p);
}

void StaticLink::mousePressEvent(QMouseEvent* event)
{
    const QString target = link();
    if (target.isEmpty())
        return;
    if (event->button() == Qt::LeftButton) {
        const QUrl url = QUrl::fromUserInput(target);
        // When openUrl is set, it is called instead of the desktop handler.
        const bool opened = openUrl ? openUrl(url) : QDesktopServices::openUrl(url);
        if (!opened) {
            QApplication::beep();
            return;
        }
        // Only a successful open marks the link visited and turns it purple; a failure beeps and
        // leaves it blue.
        visited_ = true;
        applyColour();
        update();
    } else if (event->button() == Qt::RightButton) {
        QApplication::clipboard()->setText(target);
    }
}

} // namespace vistrelle
