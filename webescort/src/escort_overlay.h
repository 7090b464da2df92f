#pragma once
// The Draw Mode overlay: a transparent layer over the page that shows the objects of the web
// escort's single drawing page and lets the controller draw strokes and shapes on it. Every
// finished object goes to the peers at once. Owner: the user-interface thread.
#include "escort_packets.h"

#include <QPoint>
#include <QWidget>

#include <memory>

namespace kvo::wboard {
class BoardObject;
}

namespace kvo::wescort {

class CWescortMngrWnd;
struct WescortModule;

inline constexpr int kEscortPageWidth = 1280;
inline constexpr int kEscortPageHeight = 2000;
// A stroke ends at the most points whose packet the peer kernel still takes (1007), rather
// than growing into one that would reach nobody.
inline constexpr int kMaxStrokePoints = (kKernelMessageLimit - kDrawHead - kDrawTail - kDrawSlack - 8) / 4;

// Draws one object as the board does; also what the board window's painting would need.
void paintEscortObject(QPainter& painter, const kvo::wboard::BoardObject& object);

class EscortOverlay : public QWidget {
public:
    EscortOverlay(QWidget* parent, CWescortMngrWnd& manager);
    ~EscortOverlay() override;

    // Hides and shows again, so that the page under it and then the overlay repaint.
    void Repaint();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void extend(QPoint at);

    CWescortMngrWnd& manager_;
    WescortModule& module_;
    std::unique_ptr<kvo::wboard::BoardObject> inProgress_;
    QPoint anchor_;
};

} // namespace kvo::wescort
