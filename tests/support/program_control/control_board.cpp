// The whiteboard as a user works it: the board window the panel's Whiteboard command opens, a
// tool from the tools bar, a colour from the palette, gestures of the mouse on the canvas; and
// what the canvas shows.
#include "control.h"

#include "kvoWboard.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QTest>

namespace kvo::control {
namespace {

QWidget* boardWindow() { return findWidget("QDialog", "whiteboard"); }

QWidget* canvasView()
{
    auto* canvas = qobject_cast<QAbstractScrollArea*>(findChild(boardWindow(), "QAbstractScrollArea", "boardCanvas"));
    return canvas ? canvas->viewport() : nullptr;
}

// Opens the board window as the panel's Whiteboard command does.
QJsonObject open(const QJsonObject&)
{
    if (!boardWindow()) {
        kvoClbrBoard_CreateClbrBoard(0, 0, 64);
        kvoClbrBoard_RequestPageInfo();
    }
    return boardWindow() ? success() : failure("the board window did not open");
}

// {"tool"}: the tools bar's button with that tooltip ("Draw Line", "Rectangle", ...).
QJsonObject tool(const QJsonObject& a)
{
    QWidget* window = boardWindow();
    if (!window)
        return failure("no board window");
    const QString tip = a.value("tool").toString();
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->toolTip() == tip && b->isVisible()) {
            if (!b->isEnabled())
                return failure("the tool " + tip + " is disabled");
            click(b);
            return success();
        }
    return failure("no tool " + tip);
}

// {"colour": "#rrggbb"}: the palette cell that shows that colour.
QJsonObject colour(const QJsonObject& a)
{
    QWidget* palette = findChild(boardWindow(), "QWidget", "palette");
    if (!palette)
        return failure("no palette");
    const QColor wanted(a.value("colour").toString());
    for (QWidget* cell : palette->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!cell->isVisible() || cell->width() < 3 || cell->height() < 3)
            continue;
        const QImage shown = cell->grab().toImage();
        if (QColor(shown.pixel(shown.width() / 2, shown.height() / 2)) == wanted) {
            click(cell);
            return success();
        }
    }
    return failure("no palette cell of " + a.value("colour").toString());
}

// {"points": [[x, y], ...]}: the left button pressed at the first point of the canvas, moved
// through the others and released at the last.
QJsonObject drag(const QJsonObject& a)
{
    QWidget* view = canvasView();
    if (!view)
        return failure("no board canvas");
    const QJsonArray list = a.value("points").toArray();
    if (list.size() < 2)
        return failure("a drag needs two points");
    auto point = [&](int i) { return QPoint(list[i].toArray()[0].toInt(), list[i].toArray()[1].toInt()); };
    QTest::mousePress(view, Qt::LeftButton, {}, point(0));
    for (int i = 1; i < list.size(); ++i)
        QTest::mouseMove(view, point(i));
    QTest::mouseRelease(view, Qt::LeftButton, {}, point(static_cast<int>(list.size()) - 1));
    return success();
}

// {"count": ["#rrggbb", ...]}: whether the board is open, the canvas's picture and, for each
// colour asked for, how many of its pixels have it.
QJsonObject state(const QJsonObject& a)
{
    QWidget* view = canvasView();
    if (!view)
        return success({{"open", false}});
    const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const Picture picture = pictureOf(view);
    QJsonArray counts;
    for (const QJsonValue& c : a.value("count").toArray()) {
        const QRgb wanted = QColor(c.toString()).rgb();
        int n = 0;
        for (int y = 0; y < shown.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
            for (int x = 0; x < shown.width(); ++x)
                n += row[x] == wanted;
        }
        counts.append(n);
    }
    return success({{"open", true},
                    {"picture", QString::number(picture.hash, 16)},
                    {"colours", picture.colours},
                    {"width", shown.width()},
                    {"height", shown.height()},
                    {"counts", counts}});
}

const CommandRegistration registrations[] = {
    {"board.open", open}, {"board.tool", tool}, {"board.colour", colour}, {"board.drag", drag}, {"board.state", state},
};

} // namespace
} // namespace kvo::control
