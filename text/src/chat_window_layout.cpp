/*
 * Holds the chat window's pure geometry: clamping a dragged border, the first position, the
 * emoticon picker's layout, and a byte ticker that scrolls its text one character per tick.
 */
#include "chat_window_layout.h"

namespace kvo::text {

void constrainSizing(EdgeRect& rect, int side)
{
    if (rect.right - rect.left < kChatMinWidth) {
        // Sides that drag the right edge keep left fixed, and the others keep right fixed: left
        // 100 and right 200 on WMSZ_LEFT give left -30.
        if (side == WMSZ_RIGHT || side == WMSZ_TOPRIGHT || side == WMSZ_BOTTOM || side == WMSZ_BOTTOMRIGHT)
            rect.right = rect.left + kChatMinWidth;
        else
            rect.left = rect.right - kChatMinWidth;
    }
    if (rect.bottom - rect.top < kChatMinHeight) {
        if (side == WMSZ_RIGHT || side == WMSZ_BOTTOM || side == WMSZ_BOTTOMLEFT || side == WMSZ_BOTTOMRIGHT)
            rect.bottom = rect.top + kChatMinHeight;
        else
            rect.top = rect.bottom - kChatMinHeight;
    }
}

QPoint chatWindowOrigin(QSize fullScreen)
{
    // Both terms use integer division, so a 1920x1080 area opens at (606, 594).
    return QPoint((fullScreen.width() - kChatWindowWidth) / 10 + kChatWindowWidth,
                  fullScreen.height() - (fullScreen.height() / 20) * 9);
}

PickerLayout layoutPicker(QPoint anchor, QSize cell, int imageCount)
{
    PickerLayout layout;
    const int n = imageCount < kPickerMaxImages ? imageCount : kPickerMaxImages;
    if (n <= 0 || cell.isEmpty())
        return layout;
    const int rows = (n + kPickerColumns - 1) / kPickerColumns;
    // The window grows upward from the anchor with a 2-pixel frame: 7 images in 24-pixel cells
    // give 2 rows and a 124x52 window.
    layout.window = QRect(anchor.x(), anchor.y() - rows * cell.height(), cell.width() * kPickerColumns + 4,
                          rows * cell.height() + 4);
    for (int i = 0; i < n; ++i)
        layout.cells.emplace_back(1 + (i % kPickerColumns) * cell.width(), 1 + (i / kPickerColumns) * cell.height(),
                                  cell.width(), cell.height());
    return layout;
}

void Ticker::setText(std::string source)
{
    source_ = std::move(source);
    shown_ = source_;
    drawn_.clear();
}

bool Ticker::tick()
{
    if (source_.empty()) {
        drawn_.clear();
        return false;
    }
    // Padding before each tick keeps at least kShownBytes to draw while the front is eaten away.
    while (shown_.size() < kShownBytes)
        shown_ += source_;
    drawn_ = shown_;
    // A lead byte of 0x80 or above drops two bytes, so a two-byte character is never split.
    const std::size_t first = static_cast<unsigned char>(shown_[0]) >= 0x80 ? 2 : 1;
    shown_.erase(0, first < shown_.size() ? first : shown_.size());
    return true;
}

} // namespace kvo::text
