#pragma once
// The base of the four list panels: a window without a caption bar, painted with the picture
// frame and the panel's title, dragged by any free spot and resized by its border, with its
// list below the title and a row of caption buttons in the top right corner.
#include "comm_core.h"
#include "dialogs/panel_dialogs.h"
#include "kvo/skin/dib_dialog.h"
#include "kvo/skin/skin_bitmap.h"
#include "panels/panel_geometry.h"
#include "kvo/window_drag.h"

#include <QPixmap>

#include <cstdint>
#include <vector>

namespace kvo::comm {

class CCommListCtrl;
class CPanelButton;

class CListPanel : public CDibDialog {
public:
    CListPanel(CommCore& core, PanelDialogs& dialogs, PanelKind kind, int templateId, int titleBitmapId);
    // Keeps the window's rectangle in the community settings, where a later session finds it.
    ~CListPanel() override;

    PanelKind Kind() const { return kind_; }
    CCommListCtrl* List() const { return list_; }
    // The button of an action, or null.
    CPanelButton* CaptionButton(int action) const;

    // What a caption button does when the mouse is released over it.
    virtual void onCaptionButton(int action, const QPoint& globalPos) = 0;

protected:
    void setList(CCommListCtrl* list);
    void addCaptionButton(int action, int controlBase, int bitmapId, const char* toolTip, int rightOffset);
    // Hides the panel for its Hide button and tells the hub.
    void hideByButton(uint32_t notice);
    // Applies the panel's byte of the panel transparency when it is in force.
    void applyCreationTransparency();
    // Enter or Escape pressed in the panel.
    virtual void onEnterOrEscape() {}

    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

    CommCore& core_;
    PanelDialogs& dialogs_;

private:
    struct PlacedButton {
        CPanelButton* button;
        int rightOffset;
        // Where the button's shape starts inside its frame: the button is as large as its shape,
        // and the shape stands where it would in the whole frame.
        QPoint shapeOrigin;
    };
    // The border edge under a point of the panel, if any.
    bool edgeAt(const QPoint& pos, SizingEdge& edge, Qt::Edges& edges) const;
    void layoutChildren();
    PanelRect* savedRect() const;

    PanelKind kind_;
    CSkinBitmap title_;
    QPixmap titlePixmap_;
    CCommListCtrl* list_ = nullptr;
    std::vector<PlacedButton> buttons_;
    WindowDrag drag_;
    bool resizing_ = false;
    SizingEdge resizeEdge_ = SizingEdge::Right;
    QRect resizeStart_;
    QPoint resizeGrab_;
};

} // namespace kvo::comm
