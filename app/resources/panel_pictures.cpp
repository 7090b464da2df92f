// The main panel's pictures: the five layouts' panel, local and remote pane skins, the
// recording player's skin, the buttons and indicators of the panel, the panes and the player,
// the viewfinder's frame and its cursors. Sizes follow the layout tables, so every pane and
// button stands on its picture.
#include "panel/view_layouts.h"

#include "kvo/artwork/artwork.h"

#include <QPainterPath>

#include <algorithm>

using namespace kvo::artwork;
using kvo::app::kLayoutCount;
using kvo::app::viewLayout;
using kvo::app::ViewLayout;

namespace {

QColor colour(QRgb rgb) { return QColor::fromRgb(rgb); }

// The size of every button strip frame. paneSize and panelPicture measure button room with it, so
// each picture leaves space for the buttons the layout tables place on it.
constexpr QSize kButton(24, 20);
// The canvas of each one-frame indicator; the dot inside spans 2 to 14 on both axes.
constexpr QSize kIndicator(16, 16);

// A pane: the video area dark, a chrome strip under it for the buttons.
QSize paneSize(const ViewLayout& l, bool remote)
{
    // Starts from the video rectangle's far corner and widens it to cover each button plus a
    // 2-pixel gap, then adds a 2-pixel border. Example: video right 160 and bottom 120, one button
    // at (140, 124): bottom = max(120, 124 + 20 + 2) = 146, right = max(160, 140 + 24 + 2) = 166,
    // so the result is 168 by 148.
    const auto& buttons = remote ? l.remoteButtons : l.localButtons;
    int bottom = l.videoRect.bottom;
    int right = l.videoRect.right;
    for (const auto& b : buttons) {
        bottom = std::max(bottom, b.y + kButton.height() + 2);
        right = std::max(right, b.x + kButton.width() + 2);
    }
    return QSize(right + 2, bottom + 2);
}

// The card is chromeRaised for a remote pane and chromeHover for the local one, over a chrome
// matte that shows at the rounded corners. The video area is dark, with a centred 32-by-32 glyph:
// Person for remote, Camera for local.
QImage panePicture(const ViewLayout& l, bool remote)
{
    const QSize size = paneSize(l, remote);
    Canvas canvas(size, colour(theme::chrome));
    QPainter& p = canvas.painter();
    QPainterPath card;
    // The half-pixel offset and the one-pixel shrink keep the card's outline inside the canvas on
    // every side.
    card.addRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 6, 6);
    p.fillPath(card, colour(remote ? theme::chromeRaised : theme::chromeHover));
    const auto& v = l.videoRect;
    p.fillRect(QRect(v.left, v.top, v.width(), v.height()), QColor(0x0B, 0x11, 0x1A));
    drawGlyph(p, remote ? Glyph::Person : Glyph::Camera,
              QRectF(v.left + v.width() / 2 - 16, v.top + v.height() / 2 - 16, 32, 32), colour(theme::chromeLine));
    return canvas.flatten();
}

QImage panelPicture(int index)
{
    const ViewLayout& l = viewLayout(index);
    // The size is the farthest extent of the local pane, of each used remote pane and of each
    // panel button, every pane measured with paneSize.
    int right = 0, bottom = 0;
    const QSize local = paneSize(l, false);
    const QSize remote = paneSize(l, true);
    right = std::max(right, l.localPane.x + local.width());
    bottom = std::max(bottom, l.localPane.y + local.height());
    // Only the first paneCount entries of remotePanes are measured, so unused slots do not grow
    // the picture.
    for (int s = 0; s < l.paneCount; ++s) {
        right = std::max(right, l.remotePanes[static_cast<std::size_t>(s)].x + remote.width());
        bottom = std::max(bottom, l.remotePanes[static_cast<std::size_t>(s)].y + remote.height());
    }
    for (const auto& b : l.panelButtons) {
        right = std::max(right, b.x + kButton.width());
        bottom = std::max(bottom, b.y + kButton.height());
    }
    // Margins of 14 on the right and 12 at the bottom. Example: farthest pane edge at 500, lowest
    // at 330: the panel is 514 by 342.
    const QSize size(right + 14, bottom + 12);
    Canvas canvas(size, colour(theme::chromeShadow));
    QPainter& p = canvas.painter();
    QPainterPath card;
    card.addRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 12, 12);
    p.fillPath(card, colour(theme::chrome));
    // A 4-pixel accent bar across the top edge.
    p.fillRect(QRect(0, 0, size.width(), 4), colour(theme::accent));
    p.setPen(colour(theme::onChrome));
    p.setFont(uiFont(16, true));
    // The title and the layout's comboName are placed 34 pixels to the right of the sixth panel
    // button, so every layout's panelButtons must hold at least six entries.
    const auto home = l.panelButtons[5];
    p.drawText(QPointF(home.x + 34, home.y + 17), QStringLiteral("kavuno"));
    p.setFont(uiFont(11));
    p.setPen(colour(theme::onChromeMuted));
    p.drawText(QPointF(home.x + 34, home.y + 32), QString::fromLatin1(l.comboName));
    // The two slider tracks.
    for (const auto& r : {l.micSlider, l.speakerSlider}) {
        QPainterPath track;
        // Each track is 4 pixels wide, set 8 pixels in from the slider's left edge and running its
        // full height.
        track.addRoundedRect(QRectF(r.left + 8, r.top, 4, r.bottom - r.top), 2, 2);
        p.fillPath(track, colour(theme::chromeLine));
    }
    return canvas.flatten();
}

QImage replayPicture()
{
    // Unlike the layout pictures, the player's size is fixed; only its video area comes from
    // kReplayVideoRect.
    const QSize size(380, 370);
    Canvas canvas(size, colour(theme::chromeShadow));
    QPainter& p = canvas.painter();
    QPainterPath card;
    card.addRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 10, 10);
    p.fillPath(card, colour(theme::chrome));
    p.setPen(colour(theme::onChrome));
    p.setFont(uiFont(14, true));
    p.drawText(QPointF(30, 30), QStringLiteral("Record player"));
    const auto& v = kvo::app::kReplayVideoRect;
    p.fillRect(QRect(v.left, v.top, v.width(), v.height()), QColor(0x0B, 0x11, 0x1A));
    return canvas.flatten();
}

// A one-frame indicator: a dot of a colour, optionally with a glyph.
QImage indicator(QRgb fill, const Glyph* glyph = nullptr)
{
    // The matte is chromeRaised so the indicator blends with the raised chrome it sits on. A
    // glyph, when given, is drawn 10 by 10 inside the 12-pixel dot.
    Canvas canvas(kIndicator, colour(theme::chromeRaised));
    QPainter& p = canvas.painter();
    QPainterPath dot;
    dot.addEllipse(QRectF(2, 2, 12, 12));
    p.fillPath(dot, colour(fill));
    if (glyph)
        drawGlyph(p, *glyph, QRectF(3, 3, 10, 10), colour(theme::onChrome));
    return canvas.flatten();
}

// A four-frame strip of kButton frames. An accent of 0 keeps the default look; any other value
// replaces only the first background entry.
QImage strip(Glyph glyph, QRgb accent = 0)
{
    ButtonLook look;
    look.matte = theme::chromeRaised;
    if (accent)
        look.background[0] = accent;
    return buttonStrip(kButton, 4, glyph, look);
}

QImage finderFrame()
{
    // Drawn straight onto an RGB32 image, without a Canvas: accent fill, a 25-pixel accentDeep
    // band at the top and the label "View" in that band.
    QImage picture(99, 58, QImage::Format_RGB32);
    picture.fill(theme::accent);
    QPainter p(&picture);
    p.fillRect(QRect(0, 0, 99, 25), colour(theme::accentDeep));
    p.setPen(colour(theme::onChrome));
    p.setFont(uiFont(10, true));
    p.drawText(QPointF(4, 16), QStringLiteral("View"));
    return picture;
}

} // namespace

void describePanelPictures(PictureSet& set)
{
    // Registers three skin files per layout under the names in its table (panel, local pane,
    // remote pane), then the replay skin, the numbered bitmaps and three cursor shapes. Each
    // picture is built from the same table the panel uses, so the two agree.
    for (int i = 0; i < kLayoutCount; ++i) {
        const ViewLayout& l = viewLayout(i);
        set.skinFile(QString::fromLatin1(l.panelPicture), panelPicture(i));
        set.skinFile(QString::fromLatin1(l.localPicture), panePicture(l, false));
        set.skinFile(QString::fromLatin1(l.remotePicture), panePicture(l, true));
    }
    set.skinFile(QString::fromLatin1(kvo::app::kReplaySkin), replayPicture());

    // The panel's buttons.
    set.bitmap(130, strip(Glyph::Minimise));
    set.bitmap(131, strip(Glyph::Key));
    set.bitmap(132, strip(Glyph::Door));
    // Same glyph as 132, but with the accent background.
    set.bitmap(234, strip(Glyph::Door, theme::accent));
    set.bitmap(133, strip(Glyph::Menu));
    set.bitmap(134, strip(Glyph::Microphone, theme::danger));
    set.bitmap(135, strip(Glyph::Microphone, theme::voice));
    set.bitmap(136, strip(Glyph::Grid));
    // The close strip starts from dangerButtonLook with its matte set to chromeRaised to match the
    // other strips. The lambda builds that look in place; 209 repeats it.
    set.bitmap(137, buttonStrip(kButton, 4, Glyph::Close, [] {
                   ButtonLook look = dangerButtonLook();
                   look.matte = theme::chromeRaised;
                   return look;
               }()));
    set.bitmap(138, strip(Glyph::Lightning));
    set.bitmap(139, strip(Glyph::Lightning, theme::danger));
    set.bitmap(140, strip(Glyph::Lightning, theme::voice));
    set.bitmap(141, strip(Glyph::Chat));
    set.bitmap(226, strip(Glyph::People));
    set.bitmap(227, strip(Glyph::Door));
    set.bitmap(228, strip(Glyph::Chat));
    set.bitmap(229, strip(Glyph::Up));

    // The local pane: talker indicator, input choices (selected looks accented), mail, menu.
    set.bitmap(159, indicator(theme::offline));
    set.bitmap(143, indicator(theme::voice));
    set.bitmap(144, indicator(0xFF22C55E));
    set.bitmap(145, indicator(0xFF15803D));
    set.bitmap(153, strip(Glyph::Camera));
    set.bitmap(154, strip(Glyph::Camera, theme::accent));
    set.bitmap(157, strip(Glyph::Grid));
    set.bitmap(156, strip(Glyph::Grid, theme::accent));
    set.bitmap(155, strip(Glyph::Person));
    set.bitmap(152, strip(Glyph::Person, theme::accent));
    set.bitmap(151, strip(Glyph::Envelope));
    set.bitmap(158, strip(Glyph::Menu));

    // The remote panes: traffic (no link, then the quality pairs), talker, whisper from the
    // peer, whisper and recording buttons.
    set.bitmap(170, indicator(theme::offline));
    set.bitmap(171, indicator(theme::danger));
    set.bitmap(172, indicator(theme::dangerDeep));
    set.bitmap(173, indicator(theme::gold));
    set.bitmap(169, indicator(0xFFB45309));
    set.bitmap(163, indicator(0xFF84CC16));
    set.bitmap(160, indicator(0xFF65A30D));
    set.bitmap(161, indicator(theme::online));
    set.bitmap(162, indicator(0xFF15803D));
    set.bitmap(231, indicator(theme::offline));
    set.bitmap(232, indicator(theme::voice));
    set.bitmap(233, indicator(0xFF22C55E));
    set.bitmap(230, indicator(0xFF15803D));
    // A named local because indicator takes a pointer; it stays alive for both calls below.
    const Glyph chat = Glyph::Chat;
    set.bitmap(174, indicator(theme::away, &chat));
    set.bitmap(175, indicator(theme::offline, &chat));
    set.bitmap(176, strip(Glyph::Chat, theme::away));
    set.bitmap(177, strip(Glyph::Chat));
    set.bitmap(178, strip(Glyph::Clock, theme::danger));
    set.bitmap(179, strip(Glyph::Clock));

    // The recording player.
    set.bitmap(205, strip(Glyph::Close));
    set.bitmap(206, strip(Glyph::Up));
    set.bitmap(207, strip(Glyph::Minimise));
    set.bitmap(208, strip(Glyph::Lightning, theme::accent));
    set.bitmap(209, buttonStrip(kButton, 4, Glyph::Close, [] {
                   ButtonLook look = dangerButtonLook();
                   look.matte = theme::chromeRaised;
                   return look;
               }()));

    // The viewfinder's frame and cursors.
    set.bitmap(224, finderFrame());
    // These cursors are registered by Qt cursor-shape names, not by pictures.
    set.cursorShape(185, QStringLiteral("SizeFDiagCursor"));
    set.cursorShape(186, QStringLiteral("ArrowCursor"));
    set.cursorShape(187, QStringLiteral("SizeAllCursor"));
}
