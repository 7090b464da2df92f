#pragma once
// The chat window's arithmetic, kept apart from its widgets so that a test can check it: where
// the window first opens, how a drag of its border is held to the smallest size, where the
// emoticon picker opens and where its cells lie, and the position line's scrolling text.
// Owner of a Ticker: the user-interface thread.
#include <QPoint>
#include <QRect>
#include <QSize>

#include <string>
#include <vector>

namespace kvo::text {

inline constexpr int kChatWindowWidth = 460;
inline constexpr int kChatWindowHeight = 300;
inline constexpr int kChatMinWidth = 230;
inline constexpr int kChatMinHeight = 300;

// The border being dragged, with the system's numbers.
enum SizingSide { WMSZ_LEFT = 1, WMSZ_RIGHT = 2, WMSZ_TOP = 3, WMSZ_TOPLEFT = 4, WMSZ_TOPRIGHT = 5, WMSZ_BOTTOM = 6,
                  WMSZ_BOTTOMLEFT = 7, WMSZ_BOTTOMRIGHT = 8 };

// Edges as the system keeps them: right and bottom exclusive.
struct EdgeRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const EdgeRect&) const = default;
};

// Raises a rectangle being dragged to the smallest size by moving the edge that is dragged.
void constrainSizing(EdgeRect& rect, int side);

// Where the window opens on a screen whose usable area has this size.
QPoint chatWindowOrigin(QSize fullScreen);

struct PickerLayout {
    QRect window;             // screen coordinates
    std::vector<QRect> cells; // picker coordinates, one per image shown
};
// The picker above the anchor: images of cell size in rows of five, at most ten of them.
PickerLayout layoutPicker(QPoint anchor, QSize cell, int imageCount);
inline constexpr int kPickerColumns = 5;
inline constexpr int kPickerMaxImages = 10;

// The position line's ticker: the source text repeated until it is long enough to fill the
// line, moved left by one character a tick. Texts are ANSI bytes; a byte of 0x80 or above
// starts a two-byte character.
class Ticker {
public:
    static constexpr std::size_t kShownBytes = 200;
    static constexpr int kIntervalMs = 1000;

    void setText(std::string source);
    // One tick: false when the source is empty (the ticker stops, nothing is drawn);
    // otherwise drawn() is what to draw this tick.
    bool tick();
    const std::string& drawn() const { return drawn_; }
    const std::string& source() const { return source_; }

private:
    std::string source_;
    std::string shown_;
    std::string drawn_;
};

} // namespace kvo::text
