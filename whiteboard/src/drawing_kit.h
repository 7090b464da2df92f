#pragma once
// The board draws with the drawing kit it shares with the web escort: the kit's names read as
// the board's own inside the board's code.
namespace kvo::drawing {
class BoardObject;
class DrawingStore;
class PictureFolder;
} // namespace kvo::drawing
namespace kvo::wboard {
using namespace kvo::drawing;
}
