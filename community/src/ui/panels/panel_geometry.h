#pragma once
// Where the four list panels stand and how small they may be made. The panels are built
// around fixed default rectangles; their placement on the screen, the first size of their
// list and the limits of a resize all come from those.
#include "comm_records.h"
#include "panel_host.h"

#include <cstddef>

namespace kvo::comm {

// The default rectangle of a panel (left and top 0).
PanelRect defaultPanelRect(PanelKind kind);

// Where a panel is put when it is made, on a screen whose full-screen area is
// screenWidth x screenHeight: the user panel low on the left, the room panel right of it, the
// top room panel centred above them, the friend panel in the corner. The top room panel grows
// when it has more than 15 rows to show.
PanelRect panelPlacement(PanelKind kind, int screenWidth, int screenHeight, std::size_t topRoomCount);

// The edge or corner a resize drags.
enum class SizingEdge { Left, Right, Top, TopLeft, TopRight, Bottom, BottomLeft, BottomRight };

// A proposed window rectangle made no smaller than the default width and the default height
// less 100: the side that gives way is the one being dragged, so the opposite side stays put.
PanelRect limitPanelSizing(PanelKind kind, PanelRect proposed, SizingEdge edge);

// The smallest size a panel can be given.
int minimumPanelWidth(PanelKind kind);
int minimumPanelHeight(PanelKind kind);

} // namespace kvo::comm
