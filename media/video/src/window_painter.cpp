/*
 * Draws decoded pictures and peer aliases into platform windows. The alias is drawn twice as a
 * black shadow and white letters on top, either in the same drawing call as the picture or on its
 * own over the window.
 */
#include "kvo/picture_draw.h"
#include "kvo/text_codec.h"
#include "kvo/window.h"
#include "video_painter.h"

#include <array>

namespace kvo::video {

namespace {

// The alias as two texts: its black shadow one pixel lower right, then the white letters.
std::array<WindowText, 2> aliasTexts(const std::string& ansiAlias)
{
    // The code-page bytes are converted by fromAnsi once and shared by both texts.
    const std::string text = fromAnsi(ansiAlias);
    // The black copy is listed first at (4, 4), so the white copy at (3, 3) is drawn over it,
    // leaving the shadow one pixel down and right.
    return {WindowText{4, 4, text, 0x000000, "Arial", 12}, WindowText{3, 3, text, 0xFFFFFF, "Arial", 12}};
}

} // namespace

void WindowPainter::drawPicture(KvoHWnd window, const ShownPixels& picture, const FrameRect& rect,
                                const std::string& ansiAlias)
{
    if (!window)
        return;
    const ShownPicture shown{picture.width, picture.height, picture.width, picture.pixels.data()};
    const DrawRect target{rect.x1, rect.y1, rect.x2, rect.y2};
    // An empty alias draws the picture with no text.
    if (ansiAlias.empty()) {
        drawShownPicture(window, shown, target);
        return;
    }
    const std::array<WindowText, 2> texts = aliasTexts(ansiAlias);
    drawShownPicture(window, shown, target, texts);
}

void WindowPainter::drawAlias(KvoHWnd window, const std::string& ansiAlias)
{
    // Unlike drawPicture, this also checks that the handle is still a live window, and draws
    // nothing for an empty alias.
    if (!window || ansiAlias.empty() || !isWindow(window))
        return;
    for (const WindowText& t : aliasTexts(ansiAlias))
        drawWindowText(window, t.x, t.y, t.utf8, t.rgb, t.family, t.pixelHeight);
}

} // namespace kvo::video
