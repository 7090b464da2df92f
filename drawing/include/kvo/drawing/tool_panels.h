#pragma once
// The drawing tool panels beside a board: the colour palette with its current colour, the pen
// width picker, the bar of the ten drawing tools and the file bar, each in its host. They keep
// no page state: the window that hosts them loads them on every page and tool change, and
// every choice is posted to that window (notify) as one of its messages. Shared by the board
// window and the web escort window. Owner: the user-interface thread.
#include "kvo/window_handle.h"

#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QToolButton;

namespace kvo::drawing {

class CColorPaletteWnd;

// One cell of the palette. Colours are COLORREF values (0x00BBGGRR) as the board records keep them.
class CColorSwatch : public QWidget {
public:
    CColorSwatch(CColorPaletteWnd* owner, uint32_t colour, bool selectable, QWidget* parent);
    uint32_t colour() const { return colour_; }
    void setColour(uint32_t colour);
    bool selectable() const { return selectable_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CColorPaletteWnd* owner_;
    uint32_t colour_;
    bool selectable_;
};

class CColorPaletteWnd : public QWidget {
public:
    static constexpr int kCellSide = 17;
    static const std::array<uint32_t, 28> kColours; // COLORREF, in cell order

    CColorPaletteWnd(QWidget* parent, KvoHWnd notify);
    // Takes the client rectangle as the layout's reference, as the cells are placed from it.
    void Create(const QRect& rect);
    void BuildCells(int columns = 14);
    void SetCurrentColor(uint32_t colour, int notify);
    uint32_t GetCurrentColor() const { return current_; }
    const std::vector<CColorSwatch*>& cells() const { return cells_; }
    CColorSwatch* currentCell() const { return currentCell_; }

private:
    KvoHWnd notify_;
    std::vector<CColorSwatch*> cells_;
    CColorSwatch* currentCell_ = nullptr;
    QRect client_;
    int columns_ = 14;
    uint32_t current_ = 0;
};

class CWidthPicker;

class CWidthBar : public QWidget {
public:
    CWidthBar(CWidthPicker* picker, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CWidthPicker* picker_;
};

class CWidthPicker : public QWidget {
public:
    static constexpr std::array<int, 4> kWidths{2, 4, 8, 12};

    CWidthPicker(QWidget* parent, KvoHWnd notify);
    int GetWidth() const { return width_; }
    void SetWidth(int width);
    void LayoutSizeRects();
    const std::array<QRect, 4>& rects() const { return rects_; }
    // A release at a point of the picker's client area: the first bar rectangle holding it
    // becomes the width. True when one did.
    bool releaseAt(QPoint point);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    KvoHWnd notify_;
    std::array<CWidthBar*, 4> bars_{};
    std::array<QRect, 4> rects_{};
    int width_ = 4;
};

// A small bar of icon buttons in rows, each with its command and tooltip.
class CommandBar : public QWidget {
public:
    struct Button {
        int command;
        int image; // -1: a separator
        const char* tooltip;
    };
    CommandBar(QWidget* parent, int bitmapId, const std::vector<Button>& buttons, int columns, QSize buttonSize);
    QToolButton* button(int command) const;
    bool enableButton(int command, bool enable);
    std::function<void(int command)> clicked;

private:
    std::vector<std::pair<int, QToolButton*>> buttons_;
};

class CToolsToolBar : public CommandBar {
public:
    explicit CToolsToolBar(QWidget* parent);
    // Presses the command's button and releases the previously pressed one; others ignored.
    void CheckTool(int command);
    int pressedCommand() const { return pressed_; }

private:
    int pressed_ = 200;
};

class CToolsHostWnd : public QWidget {
public:
    CToolsHostWnd(QWidget* parent, KvoHWnd notify);
    void SelectTool(int tool);
    void EnableTool(int command, bool enable);
    CToolsToolBar* toolBar() const { return bar_; }

private:
    KvoHWnd notify_;
    CToolsToolBar* bar_;
};

class CFileHostWnd : public QWidget {
public:
    CFileHostWnd(QWidget* parent, KvoHWnd notify);
    void EnableCommand(int command, bool enable);
    CommandBar* toolBar() const { return bar_; }

private:
    KvoHWnd notify_;
    CommandBar* bar_;
};

} // namespace kvo::drawing
