#pragma once
// The drawing surface of the board: shows the current page, turns mouse gestures into new,
// moved, resized, turned, recoloured, reordered and deleted objects, keeps the selection,
// places texts through the text box and captured pictures, and announces every change to
// the peers while recording it for undo. Owner: the user-interface thread.
#include "kvo/drawing/board_painter.h"
#include "kvo/drawing/text_editor.h"
#include "drawing_kit.h"

#include <QAbstractScrollArea>
#include <QImage>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace kvo::wboard {

struct BoardModule;

struct SelectionEntry {
    uint32_t id;
    QRect box; // board units, right and bottom inclusive
};

class CScrlViewClbrBoard : public QAbstractScrollArea {
public:
    static constexpr int kControlId = 500059;
    static constexpr int kGridStep = 20;
    static constexpr std::array<double, 3> kZoomSteps{1.0, 1.25, 1.45};
    static constexpr int kMaxStrokePoints = 246;
    enum SelectMode { SELECT_NONE = 0, SELECT_BAND = 1, SELECT_MOVE = 2, SELECT_RESIZE = 3 };

    CScrlViewClbrBoard(BoardModule& module, QWidget* parent = nullptr);
    ~CScrlViewClbrBoard() override;

    void SetBoardSize(int width, int height);
    int boardWidth() const { return boardWidth_; }
    int boardHeight() const { return boardHeight_; }

    void OnToolChanged(int previousTool);
    void CommitTextEdit();
    void HideTextEditor();
    void ChooseFont();
    void ApplyColorToText();

    void DeleteSelection();
    void CopySelection(int cut);
    void Paste();
    void RotateSelection(double degrees);
    void RecolorSelection(uint32_t colour);
    void ReorderSelection(int toFront);
    void MoveSelection(int dx, int dy);
    void ResizeObject(uint32_t id, const QRect& box);
    void ClearSelection();
    bool HasSelection() const { return !selection_.empty(); }
    void SelectObjectsInRect(int left, int top, int right, int bottom);
    const std::vector<SelectionEntry>& selection() const { return selection_; }
    void StartScreenCapture();

    bool gridOn() const { return gridOn_; }
    void setGridOn(bool on);
    int zoomIndex() const { return zoomIndex_; }
    double zoom() const { return zoom_; }
    // An index outside 0..2 is ignored.
    void setZoomIndex(int index);
    // The page is drawn again at the next paint.
    void invalidate();

    QPoint toBoard(QPoint client) const;
    QPoint toClient(QPoint board) const;
    CEditTextClbrBoard* textEditor() const { return editor_; }
    uint32_t editedTextId() const { return editedTextId_; }
    SelectMode selectMode() const { return selectMode_; }
    // The page as the canvas shows it (a test and benchmark seam).
    QImage renderPage();

    // What the board window does for the canvas.
    std::function<void(bool)> setRotateEnabled;
    std::function<void()> imagePlaced;
    std::function<void(bool running)> captureStateChanged;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int page() const;
    int objectCount() const;
    bool inSelectedBox(QPoint p) const;
    bool onResizeHandle(QPoint p) const;
    void refreshRotateButtons();
    void leftPress(QPoint client);
    void leftRelease(QPoint client);
    void finishObject();
    void placeImage(QPoint at);
    void startTextEdit(QPoint at);
    void growEditor(QSize wanted);
    void updateScrollRanges();
    void loadToolCursor();
    void drawOverlays(QPainter& p);
    void paintPage(QPainter& p, QSize size);
    QTransform boardToClient() const;

    BoardModule& module_;
    PictureCache pictures_;
    bool gridOn_ = false;
    int zoomIndex_ = 0;
    double zoom_ = 1.0;
    int boardWidth_ = 1900, boardHeight_ = 2570;
    bool buttonDown_ = false;
    bool lockHeld_ = false;
    QPoint anchor_;
    std::optional<BoardObject> pending_;
    SelectMode selectMode_ = SELECT_NONE;
    QRect band_;
    bool bandShown_ = false;
    QPoint dragStart_;
    uint32_t resizeId_ = 0;
    CEditTextClbrBoard* editor_ = nullptr;
    uint32_t editedTextId_ = 0;
    bool overHandle_ = false;
    std::vector<SelectionEntry> selection_;
    QImage cache_;
    bool cacheValid_ = false;
};

} // namespace kvo::wboard
