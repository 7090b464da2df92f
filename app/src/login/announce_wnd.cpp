/*
 * Create builds the announcement window once. It makes the skin, the button and a read-only text
 * view, then asks fetch for the announcement and shows it centred with the caret at the top. Both
 * the button and a close by the window manager post the same message to the hub.
 */
#include "announce_wnd.h"

#include "app_pictures.h"
#include "hub/hub_messages.h"

#include "kvo/text_codec.h"
#include "kvo/window.h"

#include <QCloseEvent>

#include <cstring>
#include <vector>

CAnnounceWnd::CAnnounceWnd(const QString& picturePath, KvoHWnd hub, AnnounceFetch fetch)
    : CSkinWnd(picturePath), hub_(hub), fetch_(std::move(fetch))
{
}

CAnnounceWnd::~CAnnounceWnd() = default;

bool CAnnounceWnd::Create(QWidget* parent, int controlId)
{
    if (!CSkinWnd::Create(parent, controlId))
        return false;
    setWindowTitle(QStringLiteral("kavuno"));
    button_ = new CAnnounceButton(0, *this);
    button_->Create(kvo::skin::WS_CHILD | kvo::skin::WS_VISIBLE, 295, 428, app_pictures::kAnnounceButton, 4, 1,
                    app_pictures::kHandCursor, this, 91700);
    text_ = new QTextEdit(this);
    text_->setGeometry(30, 90, 370 - 30, 405 - 90);
    text_->setReadOnly(true);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setFont(QFont(QStringLiteral("Arial"), 9));

    // One byte more than the community may write, always zero: the text ends inside the buffer
    // whatever the library left in it.
    std::vector<char> buffer(kAnnouncementSize + 1, 0);
    // A missing fetch, or any result but 1, leaves the text view empty.
    if (fetch_ && fetch_(buffer.data()) == 1) {
        // strnlen stops at kAnnouncementSize. The ANSI bytes are converted before display.
        const std::string ansi(buffer.data(), strnlen(buffer.data(), kAnnouncementSize));
        text_->setPlainText(QString::fromStdString(kvo::fromAnsi(ansi)));
        // Alignment applies to the selected paragraphs, so everything is selected first, then the
        // selection is cleared and the caret moved to the start.
        text_->selectAll();
        text_->setAlignment(Qt::AlignHCenter);
        QTextCursor cursor = text_->textCursor();
        cursor.clearSelection();
        cursor.movePosition(QTextCursor::Start);
        text_->setTextCursor(cursor);
    }
    return true;
}

void CAnnounceWnd::OnAnnounceClicked() { kvo::postMessage(hub_, kvo::app::WM_HUB_ANNOUNCE_CLICKED, 0, 0); }

void CAnnounceWnd::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open; the click message is posted instead.
    event->ignore();
    OnAnnounceClicked();
}
