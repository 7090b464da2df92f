#pragma once
// Screen capture into the board: an optional notice, a frozen full-screen picture on which a
// rectangle is dragged, and the rectangle written as a picture that the next press on the
// canvas places. There is no desktop-wide mouse hook here, so the overlay follows the notice
// directly. Owner: the user-interface thread.
#include <QDialog>
#include <QImage>

#include <functional>
#include <string>

class QCheckBox;

namespace kvo::wboard {

struct BoardModule;

class CDlgCaptureNotice : public QDialog {
public:
    explicit CDlgCaptureNotice(BoardModule& module);
    QCheckBox* dontShowAgain() const { return check_; }
    // Tests answer the notice here: true for OK.
    static std::function<bool(CDlgCaptureNotice&)> runner;

private:
    QCheckBox* check_;
};

class CDlgCaptureClbrBoard : public QDialog {
public:
    explicit CDlgCaptureClbrBoard(BoardModule& module);
    const QRect& band() const { return band_; }
    // The picture of the screen the overlay freezes; tests give their own.
    static std::function<QImage()> snapshotSource;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    BoardModule& module_;
    QImage snapshot_;
    QRect band_;
    QPoint dragStart_;
    bool dragging_ = false;
};

// The Start step; false when it ended early (full page, notice cancelled).
bool startBoardCapture(BoardModule& module);

} // namespace kvo::wboard
