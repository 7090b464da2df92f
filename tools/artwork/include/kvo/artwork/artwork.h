#pragma once
// The pictures of kavuno are drawn, not stored: each deliverable keeps a small source file
// that describes its picture set with these tools, and the build runs it to write the
// pictures (PNG resources embedded under ":/kvo/<module>/", GIF skin files for system/skin).
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

namespace kvo::artwork {

// The key colour: pixels of exactly this colour are cut out or drawn transparent.
constexpr QRgb kKey = 0xFFFF00FF;

// One palette for every deliverable's pictures: flat, dark chrome around light content.
namespace theme {
constexpr QRgb chrome = 0xFF1F2A37;        // panel headers and borders
constexpr QRgb chromeShadow = 0xFF111827;  // the outer edge of a panel
constexpr QRgb chromeLine = 0xFF334155;    // the line between chrome and content
constexpr QRgb chromeRaised = 0xFF2E3B4C;  // a button at rest on the chrome
constexpr QRgb chromeHover = 0xFF3D4D63;
constexpr QRgb accent = 0xFF3B82F6;
constexpr QRgb accentDeep = 0xFF2563EB;
constexpr QRgb danger = 0xFFDC2626;
constexpr QRgb dangerDeep = 0xFFB91C1C;
constexpr QRgb onChrome = 0xFFF3F4F6;      // text and glyphs on the chrome
constexpr QRgb onChromeMuted = 0xFFCBD5E1;
constexpr QRgb onChromeDisabled = 0xFF526074;
constexpr QRgb surface = 0xFFF5F7FA;       // dialog backgrounds
constexpr QRgb content = 0xFFFFFFFF;       // list and edit backgrounds
constexpr QRgb ink = 0xFF1F2937;           // text on the surface
constexpr QRgb inkMuted = 0xFF6B7280;
constexpr QRgb camera = 0xFF2563EB;
constexpr QRgb voice = 0xFF16A34A;
constexpr QRgb man = 0xFF2563EB;
constexpr QRgb woman = 0xFFDB2777;
constexpr QRgb gold = 0xFFD97706;
constexpr QRgb online = 0xFF16A34A;
constexpr QRgb offline = 0xFF9CA3AF;
constexpr QRgb away = 0xFF7C3AED;
} // namespace theme

// A picture being drawn. Drawing is antialiased on a clear layer; flatten() lays it on the
// colour it will be seen on (its matte): every pixel drawn on becomes opaque, every pixel
// left clear becomes the exact key colour, with no blending at the key's edges.
class Canvas {
public:
    Canvas(QSize size, QColor matte);
    QPainter& painter() { return painter_; }
    QSize size() const { return layer_.size(); }
    QImage flatten();

private:
    QImage layer_;
    QColor matte_;
    QPainter painter_;
};

// The same as Canvas::flatten for a picture drawn elsewhere (ARGB32 premultiplied).
QImage flattenOnMatte(const QImage& layer, QColor matte);

// DejaVu Sans at a pixel size; the build draws with the font files the build machine
// installs (fonts-dejavu-core), so every machine draws the same pictures.
QFont uiFont(int pixelSize, bool bold = false);
void loadFonts();

// Small line icons, drawn into a box of any size.
enum class Glyph {
    Menu, Minimise, Close, Logout, Up, Invite, AddPerson, RemovePerson, Refresh,
    Camera, Microphone, Man, Woman, ThumbUp, Lightning, Envelope, Clock, Person, Key, Lock,
    People, Door, Grid, Heart, Chat,
};
void drawGlyph(QPainter& painter, Glyph glyph, const QRectF& box, QColor colour);
// A red stroke from the top left to the bottom right of the box: "not", "off", "refused".
void drawCrossOut(QPainter& painter, const QRectF& box);
// Toolbar icons of the drawing tools, in a box of any size: a bold letter in the middle, and a
// rectangle (outlined or filled) with a margin.
void drawLetterIcon(QPainter& painter, const QRectF& box, QColor ink, const QString& text);
void drawRectangleIcon(QPainter& painter, const QRectF& box, QColor ink, bool filled);

// The look of a button on the chrome, per state: normal, hover, pressed, disabled.
struct ButtonLook {
    QRgb background[4] = {theme::chromeRaised, theme::chromeHover, theme::accent, theme::chrome};
    QRgb glyph[4] = {theme::onChromeMuted, theme::onChrome, theme::onChrome, theme::onChromeDisabled};
    QRgb matte = theme::chrome;
    qreal radius = 4;
    int inset = 1; // key columns left and right, so that neighbouring buttons stand apart
};
ButtonLook dangerButtonLook();

// A strip of `frames` frames of frameSize side by side: normal, hover, pressed, disabled.
QImage buttonStrip(QSize frameSize, int frames, Glyph glyph, const ButtonLook& look = {});
// Icons of iconSize side by side, drawn on matte; each entry draws one icon into its box.
QImage iconStrip(QSize iconSize, QColor matte, const std::vector<std::function<void(QPainter&, const QRectF&)>>& icons);
// A caption: an optional glyph in the accent colour, then bold text, on the matte, key elsewhere.
QImage captionPicture(QSize size, const QString& text, QColor textColour, QColor matte, int pixelSize,
                      const Glyph* glyph = nullptr, QColor glyphColour = QColor());
// The frame of a list panel: chrome header of headerHeight, borders of the given widths, an
// accent line on top and a hairline around the content. No key colour: it is painted as is.
QImage panelFrame(QSize size, int headerHeight, int side, int bottom);

// What one deliverable ships.
class PictureSet {
public:
    // A bitmap resource, written as "<id>.png" (24-bit, or 8-bit palette when the picture is).
    void bitmap(int id, const QImage& picture);
    // A cursor resource naming one of Qt's shapes ("PointingHandCursor").
    void cursorShape(int id, const QString& shapeName);
    // A cursor resource drawn as a picture with its hot spot.
    void cursorPicture(int id, const QImage& picture, QPoint hotSpot);
    // A skin picture file, written as GIF for the program's system/skin folder.
    void skinFile(const QString& fileName, const QImage& picture);

    // Writes the resources and "pictures.qrc" into resourceDir (emptied first) and the skin
    // files into skinDir (when not empty). False with a reason on standard error on failure.
    bool write(const QString& resourceDir, const QString& module, const QString& skinDir) const;

private:
    struct Entry {
        enum Kind { Bitmap, CursorShape, CursorPicture, SkinFile } kind;
        QString name;
        QImage picture;
        QString text;
    };
    std::vector<Entry> entries_;
};

// Writes a picture as a GIF with giflib: exact colours when it has 256 or fewer, otherwise a
// palette made without dithering; the key colour always keeps its exact value.
bool writeGif(const QImage& picture, const QString& path, QString* error = nullptr);

// Each deliverable's picture source defines this.
void describePictures(PictureSet& set);

} // namespace kvo::artwork
