#pragma once
// The Draw Mode overlay: a transparent layer over the page that shows the objects of the web
// escort's single drawing page. The controller draws strokes and shapes on it, selects, moves,
// resizes, recolours and deletes objects; every finished change goes to the peers at once.
// Unlike the board canvas it has no zoom, grid, scrolling, undo or pictures of its own.
// Owner: the user-interface thread.
#include "kvo/drawing/board_painter.h"
#include "escort_packets.h"
#include "kvo/drawing/text_editor.h"

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <optional>
#include <vector>

namespace kvo::wescort {

class CWescortMngrWnd;
struct WescortModule;

inline constexpr int kEscortPageWidth = 1280;
inline constexpr int kEscortPageHeight = 2000;
// A stroke ends at the most points whose packet the peer kernel still takes (1007), rather
// than growing into one that would reach nobody.
inline constexpr int kMaxStrokePoints = (kKernelMessageLimit - kDrawHead - kDrawTail - kDrawSlack - 8) / 4;
// At most this many ids go into one move, delete or recolour.
inline constexpr int kMaxSelectionSend = 1024;

class EscortOverlay : public QWidget {
public:
    EscortOverlay(QWidget* parent, CWescortMngrWnd& manager);
    ~EscortOverlay() override;

    // Hides and shows again, so that the page under it and then the overlay repaint.
    void Repaint();
    void ClearSelection();
    bool HasSelection() const;
    void DeleteSelection();
    void RecolourSelection(uint32_t colour);
    // The current tool changed: the pending gesture ends and a typed text is committed.
    void SetTool(int tool);
    // The font dialog for the text being edited, or else for new texts.
    void FontCommand();
    void CommitText();
    kvo::drawing::CEditTextClbrBoard* textBox() const { return editor_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Drag { None, Band, Move, Resize };
    int page() const;
    QRect boxOf(uint32_t id) const;
    bool inSelectedBox(QPoint p) const;
    bool onResizeHandle(QPoint p) const;
    void extend(QPoint at);
    void finishSelectGesture(QPoint at);
    void startText(QPoint at);

    CWescortMngrWnd& manager_;
    WescortModule& module_;
    kvo::drawing::PictureCache pictures_{nullptr};
    std::optional<kvo::drawing::BoardObject> inProgress_;
    Drag drag_ = Drag::None;
    QPoint anchor_, last_;
    QRect band_;
    kvo::drawing::CEditTextClbrBoard* editor_ = nullptr;
    uint32_t editedTextId_ = 0;
    QPoint textAt_;
};

} // namespace kvo::wescort
