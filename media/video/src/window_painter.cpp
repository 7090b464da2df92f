#include "kvo/picture_draw.h"
#include "kvo/text_codec.h"
#include "kvo/window.h"
#include "video_painter.h"

namespace kvo::video {

void WindowPainter::drawPicture(KvoHWnd window, const PackedBitmap& picture, const FrameRect& rect)
{
    if (!window)
        return;
    DibPicture dib;
    dib.width = picture.width();
    dib.height = picture.height();
    dib.bitCount = picture.bitCount();
    dib.stride = picture.stride();
    dib.bits = picture.bits();
    dib.palette = picture.palette().data();
    dib.paletteSize = int(picture.palette().size());
    kvo::drawPicture(window, dib, DrawRect{rect.x1, rect.y1, rect.x2, rect.y2});
}

void WindowPainter::drawAlias(KvoHWnd window, const std::string& ansiAlias)
{
    if (!window || ansiAlias.empty() || !isWindow(window))
        return;
    const std::string text = fromAnsi(ansiAlias);
    drawWindowText(window, 4, 4, text, 0x000000, "Arial", 12);
    drawWindowText(window, 3, 3, text, 0xFFFFFF, "Arial", 12);
}

} // namespace kvo::video
