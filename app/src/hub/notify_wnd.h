#pragma once
// The friend-login popup: a small picture in the corner of the screen with the friend's id and
// "Your friend has logined in.", a close button, and a time-out. Either ends it the same way:
// it posts WM_HUB_NOTIFY_EXPIRED to the hub, which destroys it and forgets it.
// Owner thread: the user-interface thread.
#include "controls/app_buttons.h"

#include "kvo/skin/skin_bitmap.h"
#include "kvo/window_handle.h"

#include <QBasicTimer>
#include <QImage>
#include <QString>
#include <QWidget>

class CNotifyWnd final : public QWidget, public CBitmapRegion, public PopupCloseTarget {
    Q_OBJECT
public:
    static constexpr int kWidth = 169, kHeight = 69;

    explicit CNotifyWnd(KvoHWnd hub);
    ~CNotifyWnd() override;

    // Sizes the popup to its picture, cuts its shape, adds the close button and starts the time-out.
    bool Create();
    void SetFirstLine(const QString& line);
    const QString& FirstLine() const { return firstLine_; }
    const QString& SecondLine() const { return secondLine_; }
    bool TimerRunning() const { return timeout_.isActive(); }
    CPopupCloseButton* CloseButton() const { return close_; }

    // The time-out's tick: the popup ends.
    void Expire();
    void ClosePopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    KvoHWnd hub_;
    QImage picture_;
    QString firstLine_;
    QString secondLine_ = QStringLiteral("Your friend has logined in.");
    CPopupCloseButton* close_ = nullptr;
    QBasicTimer timeout_;
};
