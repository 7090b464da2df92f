#include "panels/panel_geometry.h"

namespace kvo::comm {
namespace {

int width(const PanelRect& r) { return r.right - r.left; }
int height(const PanelRect& r) { return r.bottom - r.top; }

// Drags that move the right side of the window (the others move the left side).
bool movesRight(SizingEdge edge)
{
    return edge == SizingEdge::Right || edge == SizingEdge::TopRight || edge == SizingEdge::Bottom ||
           edge == SizingEdge::BottomRight;
}

// Drags that move the bottom side (the others move the top side).
bool movesBottom(SizingEdge edge)
{
    return edge == SizingEdge::Right || edge == SizingEdge::Bottom || edge == SizingEdge::BottomLeft ||
           edge == SizingEdge::BottomRight;
}

// The panel's height below which it is not made: the list keeps room for a few rows.
constexpr int kHeightSlack = 100;
constexpr int kManyTopRooms = 15;

} // namespace

PanelRect defaultPanelRect(PanelKind kind)
{
    switch (kind) {
    case PanelKind::TopRoom:
        return {0, 0, 330, 200};
    case PanelKind::Room:
    case PanelKind::User:
        return {0, 0, 400, 300};
    case PanelKind::Friend:
        break;
    }
    return {0, 0, 360, 200};
}

PanelRect panelPlacement(PanelKind kind, int screenWidth, int screenHeight, std::size_t topRoomCount)
{
    const PanelRect defaults = defaultPanelRect(kind);
    const int w = width(defaults);
    int x = 0, y = 0, h = height(defaults);
    switch (kind) {
    case PanelKind::TopRoom:
        x = (screenWidth - w) / 2;
        y = screenHeight - (screenHeight / 20) * 13;
        h = topRoomCount <= kManyTopRooms ? 250 : 350;
        break;
    case PanelKind::User:
        x = (screenWidth - w) / 10;
        y = screenHeight - (screenHeight / 20) * 9;
        break;
    case PanelKind::Room:
        // Beside the user panel, at its height.
        x = (screenWidth - w) / 10 + w;
        y = screenHeight - (screenHeight / 20) * 9;
        break;
    case PanelKind::Friend:
        break;
    }
    return {x, y, x + w, y + h};
}

int minimumPanelWidth(PanelKind kind) { return width(defaultPanelRect(kind)); }

int minimumPanelHeight(PanelKind kind) { return height(defaultPanelRect(kind)) - kHeightSlack; }

PanelRect limitPanelSizing(PanelKind kind, PanelRect proposed, SizingEdge edge)
{
    const int minWidth = minimumPanelWidth(kind);
    const int minHeight = minimumPanelHeight(kind);
    if (width(proposed) < minWidth) {
        if (movesRight(edge))
            proposed.right = proposed.left + minWidth;
        else
            proposed.left = proposed.right - minWidth;
    }
    if (height(proposed) < minHeight) {
        if (movesBottom(edge))
            proposed.bottom = proposed.top + minHeight;
        else
            proposed.top = proposed.bottom - minHeight;
    }
    return proposed;
}

} // namespace kvo::comm
