/*
 * Runs a screen capture for the board in two stages that share state through BoardModule.
 * startBoardCapture refuses when there is no window or the current page is full. It shows the
 * notice unless captureNoticeOff is set, then sets captureRunning, disables the capture button and
 * posts WM_WBRDDLG_CAPTURE_ARMED. StartScreenCapture runs the overlay modally: it freezes one
 * image of the screen, the user drags a rectangle, and the release writes that part as a BMP into
 * the picture folder under capturedName. Afterwards captureRunning is cleared, and only an
 * accepted capture sets imagePending and posts the done messages.
 */
#include "screen_capture.h"

#include "kvo/drawing/bmp_file.h"
#include "drawing_kit.h"
#include "board_canvas.h"
#include "board_module.h"
#include "board_window.h"
#include "kvo/screen_grab.h"
#include "kvo/skin/skin_resources.h"
#include "kvo/wboard/board_window_messages.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace kvo::wboard {

// Test hooks: when empty, the notice runs through exec and the overlay grabs the primary screen.
std::function<bool(CDlgCaptureNotice&)> CDlgCaptureNotice::runner;
std::function<QImage()> CDlgCaptureClbrBoard::snapshotSource;

CDlgCaptureNotice::CDlgCaptureNotice(BoardModule& module)
{
    setObjectName(QStringLiteral("captureNotice"));
    setWindowTitle(QStringLiteral("화면캡춰"));
    // The notice's own face; where it is missing the desktop's font matching picks a Korean one.
    setFont(QFont(QStringLiteral("Gulim"), 9));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(this);
    auto* inner = new QVBoxLayout(group);
    inner->addWidget(new QLabel(QStringLiteral("캡춰할 영역을 선택하세요"), group));
    inner->addWidget(new QLabel(QStringLiteral("........."), group));
    layout->addWidget(group);
    check_ = new QCheckBox(QStringLiteral("다음 부터는 이 화면을 안 나타냄"), this);
    check_->setObjectName(QStringLiteral("dontShowAgain"));
    // The box starts from the module's setting.
    check_->setChecked(module.captureNoticeOff != 0);
    layout->addWidget(check_);
    auto* ok = new QPushButton(QStringLiteral("확인"), this);
    auto* cancel = new QPushButton(QStringLiteral("취소"), this);
    layout->addWidget(ok);
    layout->addWidget(cancel);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The setting is written back on every click, not on OK, so the choice is kept even when the
    // notice is cancelled; module is captured by reference and must outlive the dialog.
    connect(check_, &QCheckBox::clicked, this, [&module](bool on) { module.captureNoticeOff = on ? 1 : 0; });
}

CDlgCaptureClbrBoard::CDlgCaptureClbrBoard(BoardModule& module) : module_(module)
{
    setObjectName(QStringLiteral("captureOverlay"));
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Dialog);
    if (auto c = kvo::skin::loadCursorResource(1021))
        setCursor(*c);
    // A test's source wins. Otherwise the primary screen is grabbed, and a failed grab falls back
    // to a white image of the screen's size so a rectangle can still be dragged.
    if (snapshotSource) {
        snapshot_ = snapshotSource();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        snapshot_ = screen->grabWindow(0).toImage();
        if (snapshot_.isNull()) {
            snapshot_ = QImage(screen->geometry().size(), QImage::Format_RGB32);
            snapshot_.fill(Qt::white);
        }
    }
    // RGB32 makes pixel() return 0xffRRGGBB, which the release handler masks down to plain RGB.
    snapshot_ = snapshot_.convertToFormat(QImage::Format_RGB32);
    // Placed at the origin with the image's size, so widget coordinates are image pixels and band_
    // can be copied straight out of snapshot_.
    setGeometry(QRect(QPoint(0, 0), snapshot_.size()));
}

void CDlgCaptureClbrBoard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, snapshot_);
    // The dotted band shows only during a drag; the repaint after release shows the bare snapshot.
    if (dragging_) {
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.drawRect(band_);
    }
}

void CDlgCaptureClbrBoard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragStart_ = event->position().toPoint();
    band_ = QRect(dragStart_, QSize(0, 0));
    dragging_ = true;
}

void CDlgCaptureClbrBoard::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_)
        return;
    const QPoint p = event->position().toPoint();
    // Normalises the corners whichever way the drag went; the -1 is needed because a QRect built
    // from two points includes both. Start (10,20) and pointer (4,30) give left 4, top 20, right
    // 9, bottom 29: width 6, height 10.
    band_ = QRect(QPoint(std::min(p.x(), dragStart_.x()), std::min(p.y(), dragStart_.y())),
                  QPoint(std::max(p.x(), dragStart_.x()) - 1, std::max(p.y(), dragStart_.y()) - 1));
    update();
}

void CDlgCaptureClbrBoard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !dragging_)
        return;
    // Folds the release point into band_, which works only while dragging_ is still true, so the
    // flag is cleared after.
    mouseMoveEvent(event);
    dragging_ = false;
    update();
    // A previous capture still waiting to be placed is removed with its picture before the new
    // name is made.
    if (!module_.capturedName.empty()) {
        module_.pictures.remove(module_.capturedName);
        module_.capturedName.clear();
    }
    // Parts outside the image are clipped. A click without movement leaves an empty band, and then
    // the single pixel at the press point is taken instead.
    const QRect area = band_.intersected(snapshot_.rect());
    const std::string name = module_.pictures.makeName();
    module_.pictures.create();
    const QImage part = snapshot_.copy(area.isEmpty() ? QRect(band_.topLeft(), QSize(1, 1)) : area);
    // Row-major pixels; the mask drops the alpha byte, so 0xFF336699 is stored as 0x336699.
    std::vector<uint32_t> rgb(std::size_t(part.width()) * std::size_t(part.height()));
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            rgb[std::size_t(y) * std::size_t(part.width()) + std::size_t(x)] = part.pixel(x, y) & 0xFFFFFF;
    if (!SaveScreenAreaAsBmp(module_.pictures.pathOf(name), part.width(), part.height(), rgb.data()))
        return; // the overlay stays for another try
    // Set only once the file is written; on failure capturedName stays cleared.
    module_.capturedName = name;
    accept();
}

void CDlgCaptureClbrBoard::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        reject();
}

bool startBoardCapture(BoardModule& module)
{
    CDlgClbrBoard* window = module.window;
    // Refuses when the page already holds maxObjects() or more: with a limit of 100, a count of
    // 100 fails and 99 passes.
    if (!window || module.store.GetBoardObjectCount(module.store.currentPage()) > module.store.maxObjects() - 1)
        return false;
    if (!module.captureNoticeOff) {
        CDlgCaptureNotice notice(module);
        // A test runner answers in place of exec; either way only OK goes on.
        const bool ok = CDlgCaptureNotice::runner ? CDlgCaptureNotice::runner(notice) : notice.exec() == QDialog::Accepted;
        if (!ok)
            return false;
    }
    // Set before the refresh; StartScreenCapture clears it and refreshes again.
    module.captureRunning = 1;
    window->setStatusText(QStringLiteral("...........1"));
    window->button(CDlgClbrBoard::BTN_CAPTURE)->setEnabled(false);
    window->refreshScannerAndCapture();
    // Without a desktop-wide hook for the arming right click, the overlay opens at once.
    postMessage(window->hwnd(), WM_WBRDDLG_CAPTURE_ARMED, 0, 0);
    return true;
}

void CDlgClbrBoard::startScreenCapture() { startBoardCapture(module_); }

void CScrlViewClbrBoard::StartScreenCapture()
{
    CDlgCaptureClbrBoard overlay(module_);
    const bool captured = overlay.exec() == QDialog::Accepted;
    // Cleared and refreshed whether the overlay was accepted or cancelled.
    module_.captureRunning = 0;
    CDlgClbrBoard* window = module_.window;
    if (window)
        window->refreshScannerAndCapture();
    if (!captured)
        return;
    if (window)
        postMessage(window->hwnd(), WM_WBRDDLG_CAPTURE_STATUS, 0, 1);
    // Marks capturedName as waiting to be placed; the parent, if any, is told the capture is done.
    module_.imagePending = true;
    if (module_.uiParent)
        postMessage(module_.uiParent, WM_HUB_WBRD_CAPTURE_DONE, 0, 0);
}

} // namespace kvo::wboard
