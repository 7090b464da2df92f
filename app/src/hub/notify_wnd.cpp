/*
 * Builds the friend-login popup from a skin picture and draws its two text lines over it. The
 * time-out and the close button both end it through Expire. Expire stops the timer and posts the
 * expiry notice to the hub, and the popup does not close itself. Create must run before the popup
 * is shown, since it sets the size, shape, close button and timer.
 */
#include "hub/notify_wnd.h"

#include "app_pictures.h"
#include "hub/hub_messages.h"

#include "kvo/clock.h"
#include "kvo/skin/skin_resources.h"
#include "kvo/window.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QTimerEvent>

namespace {
// The popup's life before it expires by itself, with 10000 ms as the default under this key.
constexpr kvo::Interval kPopupTimeout{"app.friend_popup_timeout", 10000};
}

CNotifyWnd::CNotifyWnd(KvoHWnd hub)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), hub_(hub)
{
    setWindowTitle(QStringLiteral("kavuno"));
    setAttribute(Qt::WA_ShowWithoutActivating);
}

CNotifyWnd::~CNotifyWnd() = default;

bool CNotifyWnd::Create()
{
    picture_ = kvo::skin::loadBitmapResource(app_pictures::kPopupPicture);
    // Without its picture the popup has no size or shape, so Create fails and the caller deletes
    // it.
    if (picture_.isNull())
        return false;
    setFixedSize(picture_.size());
    ApplyBitmapRegion(this, picture_);
    close_ = new CPopupCloseButton(0, *this);
    close_->Create(kvo::skin::WS_CHILD | kvo::skin::WS_VISIBLE, 143, 7, app_pictures::kPopupCloseButton, 4, 1,
                   app_pictures::kHandCursor, this, 91900);
    timeout_.start(static_cast<int>(kvo::intervalMs(kPopupTimeout)), this);
    return true;
}

void CNotifyWnd::SetFirstLine(const QString& line)
{
    firstLine_ = line;
    update();
}

void CNotifyWnd::Expire()
{
    // Stopping first keeps a later tick from posting a second expiry while the posted notice still
    // waits for the hub to destroy the popup.
    timeout_.stop();
    kvo::postMessage(hub_, kvo::app::WM_HUB_NOTIFY_EXPIRED, 0, 0);
}

void CNotifyWnd::ClosePopup() { Expire(); }

void CNotifyWnd::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == timeout_.timerId())
        Expire();
    else
        QWidget::timerEvent(event);
}

void CNotifyWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!picture_.isNull())
        painter.drawImage(0, 0, picture_);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // A cell height of 12 pixels: characters of about 10.
    font.setPixelSize(10);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const int lineHeight = QFontMetrics(font).height();
    // For a 69-pixel popup and 12-pixel lines, middle is (69 - 12) / 2 = 28. The first line's box
    // then starts at 28 - 6 - 1 = 21 and the second's at 28 + 6 + 1 = 35.
    const int middle = (height() - lineHeight) / 2;
    painter.drawText(QRect(0, middle - lineHeight / 2 - 1, width(), lineHeight), Qt::AlignHCenter, firstLine_);
    painter.drawText(QRect(10, middle + lineHeight / 2 + 1, width() - 10, lineHeight), Qt::AlignHCenter, secondLine_);
}
