/*
 * Builds a skinned window from a picture file. Create loads the picture if none is loaded, makes
 * the widget a frameless top-level window (popup) or a plain child, fixes its size to the picture
 * and cuts its shape through ApplyBitmapRegion. paintEvent draws the picture at the origin. The
 * mouse handlers feed a WindowDrag, so a popup moves with a press anywhere on it.
 */
#include "skin_wnd.h"

#include "kvo/skin/picture_file.h"

#include <QMouseEvent>
#include <QPainter>

CSkinWnd::CSkinWnd(const QString& picturePath, bool popup) : picturePath_(picturePath), popup_(popup) {}

CSkinWnd::~CSkinWnd() = default;

bool CSkinWnd::Create(QWidget* parent, int controlId)
{
    if (picture_.isNull() && !ReloadPicture())
        return false;
    // Named by its control id, as the community's windows are, so that tools can find it.
    if (controlId != 0)
        setObjectName(QString::number(controlId));
    if (popup_) {
        // A top-level window of its own without frame or caption, kept above its owner.
        setParent(parent, Qt::Window | Qt::FramelessWindowHint);
    } else {
        setParent(parent);
    }
    // paintEvent covers the whole widget with the picture, whose size the widget takes, so Qt need
    // not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(picture_.size());
    ApplyRegion();
    return true;
}

bool CSkinWnd::ReloadPicture()
{
    // The old picture is cleared first, so a failed read leaves the window with no picture at all
    // rather than a stale one.
    picture_ = QImage();
    QImage loaded;
    if (!LoadPictureFile(picturePath_, &loaded) || loaded.isNull())
        return false;
    // Stored as 32-bit RGB with no alpha, in keeping with the opaque painting set up in Create.
    picture_ = loaded.convertToFormat(QImage::Format_RGB32);
    return true;
}

void CSkinWnd::ApplyRegion()
{
    if (picture_.isNull())
        return;
    ApplyBitmapRegion(this, picture_);
    update();
}

void CSkinWnd::paintEvent(QPaintEvent*)
{
    if (picture_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, picture_);
}

void CSkinWnd::mousePressEvent(QMouseEvent* event)
{
    // Only popups start a drag. When the drag takes the press, the base handler does not see it.
    if (popup_ && drag_.press(event))
        return;
    QWidget::mousePressEvent(event);
}

void CSkinWnd::mouseMoveEvent(QMouseEvent* event)
{
    if (!drag_.move(event))
        QWidget::mouseMoveEvent(event);
}

void CSkinWnd::mouseReleaseEvent(QMouseEvent* event)
{
    drag_.release();
    QWidget::mouseReleaseEvent(event);
}
