// A picture drawn into a window lands on a child layer that covers the window and keeps the
// pictures drawn so far, since a Qt widget paints only from its own paint event.
#include "kvo/picture_draw.h"

#include "window_registry.h"

#include <QEvent>
#include <QPaintEvent>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace kvo {

namespace {

bool sameText(const WindowText& a, const WindowText& b)
{
    return a.x == b.x && a.y == b.y && a.rgb == b.rgb && a.pixelHeight == b.pixelHeight && a.utf8 == b.utf8 &&
           a.family == b.family;
}

class PictureLayer final : public QWidget {
public:
    explicit PictureLayer(QWidget* window) : QWidget(window)
    {
        setObjectName(QStringLiteral("kvoPictureLayer"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        window->installEventFilter(this);
        follow();
        show();
    }

    static PictureLayer* of(QWidget* window)
    {
        if (auto* layer = window->findChild<PictureLayer*>(QStringLiteral("kvoPictureLayer"), Qt::FindDirectChildrenOnly))
            return layer;
        return new PictureLayer(window);
    }

    // A 32-bit picture into target, then the texts over it. A text the picture covers only in
    // part is taken away whole first, so that writing it again lands on what it first landed on.
    void landPicture(const QImage& image, const QRect& target, std::span<const WindowText> texts)
    {
        const QRect area = target & canvas_.rect();
        if (area.isEmpty())
            return;
        QRect touched = area;
        for (const Mark& m : marks_) {
            if (!m.bounds.intersects(area))
                continue;
            QPainter p(&canvas_);
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            for (const QRect& r : QRegion(m.bounds).subtracted(QRegion(area)))
                p.fillRect(r, Qt::transparent);
            touched |= m.bounds;
        }
        std::erase_if(marks_, [&](const Mark& m) { return m.bounds.intersects(area); });
        if (image.size() == target.size()) {
            copyRows(image, target, area);
        } else {
            // Stretched here only for windows whose size the drawing side does not know.
            QImage fitted(target.size(), QImage::Format_ARGB32_Premultiplied);
            stretchPixels(ShownPicture{image.width(), image.height(), int(image.bytesPerLine() / 4),
                                       reinterpret_cast<const uint32_t*>(image.constBits())},
                          reinterpret_cast<uint32_t*>(fitted.bits()), fitted.width(), fitted.height(),
                          int(fitted.bytesPerLine() / 4));
            copyRows(fitted, target, area);
        }
        for (const WindowText& text : texts)
            touched |= writeText(text);
        changed(touched);
    }

    // Returns the area written, empty when the same text was already there.
    void text(const WindowText& text)
    {
        for (const Mark& m : marks_)
            if (sameText(m.text, text))
                return;
        changed(writeText(text));
    }

    void erase()
    {
        canvas_.fill(Qt::transparent);
        marks_.clear();
        changed(canvas_.rect());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            follow();
        return false;
    }

    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        const QRect r = event->rect();
        p.drawImage(r.topLeft(), canvas_, r);
    }

private:
    struct Mark {
        WindowText text;
        QRect bounds;
    };

    void copyRows(const QImage& image, const QRect& target, const QRect& area)
    {
        const std::size_t bytes = std::size_t(area.width()) * 4;
        const int dx = area.left() - target.left();
        for (int y = area.top(); y <= area.bottom(); ++y)
            std::memcpy(canvas_.scanLine(y) + std::size_t(area.left()) * 4,
                        image.constScanLine(y - target.top()) + std::size_t(dx) * 4, bytes);
    }

    QRect writeText(const WindowText& text)
    {
        const RenderedText& rendered = render(text);
        const QRect placed = rendered.ink.translated(text.x, text.y);
        const QRect bounds = placed & canvas_.rect();
        // Premultiplied "over", by hand: a painter begun on the canvas for a few hundred pixels
        // costs more than the blend itself.
        for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
            const auto* src = reinterpret_cast<const uint32_t*>(rendered.pixels.constScanLine(y - placed.top()));
            auto* dst = reinterpret_cast<uint32_t*>(canvas_.scanLine(y));
            for (int x = bounds.left(); x <= bounds.right(); ++x)
                dst[x] = over(src[x - placed.left()], dst[x]);
        }
        marks_.push_back({text, bounds});
        return bounds;
    }

    static uint32_t over(uint32_t src, uint32_t dst)
    {
        const uint32_t alpha = src >> 24;
        if (alpha == 0xFF)
            return src;
        if (alpha == 0)
            return dst;
        const uint32_t keep = 255 - alpha;
        const auto channel = [&](int shift) {
            const uint32_t d = (dst >> shift) & 0xFF;
            return (((src >> shift) & 0xFF) + (d * keep + 127) / 255) << shift;
        };
        return channel(24) | channel(16) | channel(8) | channel(0);
    }

    // A text drawn once over nothing, in its colour: a pane writes the same alias over every
    // picture, and is then only blended. The table is small and starts again when full.
    struct RenderedText {
        QImage pixels; // premultiplied, the ink's box
        QRect ink;     // where that box lies from the text's point
    };
    const RenderedText& render(const WindowText& text)
    {
        const std::string key = text.family + '\n' + std::to_string(text.pixelHeight) + '\n' +
                                std::to_string(text.rgb) + '\n' + text.utf8;
        if (auto it = rendered_.find(key); it != rendered_.end())
            return it->second;
        if (rendered_.size() >= kRenderedTexts)
            rendered_.clear();
        QFont font(QString::fromStdString(text.family));
        font.setPixelSize(text.pixelHeight > 0 ? text.pixelHeight : 12);
        const QString utf16 = QString::fromStdString(text.utf8);
        constexpr int kRoom = 1 << 14;
        const QRect ink = QFontMetrics(font).boundingRect(QRect(0, 0, kRoom, kRoom), Qt::AlignLeft | Qt::AlignTop, utf16);
        RenderedText made{QImage(ink.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied), ink};
        made.pixels.fill(Qt::transparent);
        if (!ink.isEmpty()) {
            QPainter p(&made.pixels);
            p.setFont(font);
            p.setPen(QColor::fromRgb(QRgb(0xFF000000u | text.rgb)));
            p.drawText(QRect(-ink.left(), -ink.top(), kRoom, kRoom), Qt::AlignLeft | Qt::AlignTop, utf16);
        }
        return rendered_.emplace(key, std::move(made)).first->second;
    }

    // A new size starts with nothing drawn: what was drawn for the old size would stand where
    // the window's own controls now are, and the window asks for its pictures again anyway.
    void follow()
    {
        auto* window = parentWidget();
        setGeometry(window->rect());
        raise();
        if (canvas_.size() == window->size())
            return;
        canvas_ = QImage(window->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        canvas_.fill(Qt::transparent);
        shown_ = canvas_; // shared until the next drawing writes to the canvas
        marks_.clear();
        dirty_ = {};
        update();
    }

    // After a drawing into area of the canvas: the layer is repainted there once the drawings
    // that came together have all landed, and only where the canvas then differs from what was
    // last shown, so that a window that asks for its drawings again when painted, and gets the
    // same pixels, is not repainted for it.
    void changed(const QRect& area)
    {
        dirty_ |= area & canvas_.rect();
        if (checkPending_)
            return;
        checkPending_ = true;
        QTimer::singleShot(0, this, [this] { showChanges(); });
    }

    void showChanges()
    {
        checkPending_ = false;
        const QRect area = dirty_ & canvas_.rect();
        dirty_ = {};
        if (area.isEmpty() || shown_.size() != canvas_.size())
            return;
        const std::size_t bytes = std::size_t(area.width()) * 4;
        bool same = true;
        for (int y = area.top(); y <= area.bottom() && same; ++y)
            same = std::memcmp(canvas_.constScanLine(y) + area.left() * 4, shown_.constScanLine(y) + area.left() * 4,
                               bytes) == 0;
        if (same)
            return;
        for (int y = area.top(); y <= area.bottom(); ++y)
            std::memcpy(shown_.scanLine(y) + area.left() * 4, canvas_.constScanLine(y) + area.left() * 4, bytes);
        update(area);
    }

    QImage canvas_;
    QImage shown_; // the canvas as the layer was last told to show it
    QRect dirty_;  // drawn into since
    bool checkPending_ = false;
    std::vector<Mark> marks_; // texts on the canvas that no later drawing has touched
    static constexpr std::size_t kRenderedTexts = 64;
    std::map<std::string, RenderedText> rendered_;
};

QImage toImage(const DibPicture& pic)
{
    QImage::Format format;
    switch (pic.bitCount) {
    case 24:
        format = QImage::Format_BGR888;
        break;
    case 8:
        format = QImage::Format_Indexed8;
        break;
    default:
        return {};
    }
    if (pic.width <= 0 || pic.height <= 0 || !pic.bits)
        return {};
    // Wrapping the rows copies nothing; mirrored() makes the top-down deep copy.
    QImage wrapped(pic.bits, pic.width, pic.height, qsizetype(pic.stride), format);
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> table(256, qRgb(0, 0, 0));
        for (int i = 0; i < pic.paletteSize && i < 256; ++i)
            table[i] = 0xFF000000u | pic.palette[i];
        wrapped.setColorTable(table);
    }
    return wrapped.mirrored(false, true);
}

// Four bits per pixel: two palette indexes per byte, the left pixel in the high half.
QImage fromNibbles(const DibPicture& pic)
{
    if (pic.width <= 0 || pic.height <= 0 || !pic.bits)
        return {};
    QImage image(pic.width, pic.height, QImage::Format_Indexed8);
    QList<QRgb> table(256, qRgb(0, 0, 0));
    for (int i = 0; i < pic.paletteSize && i < 16; ++i)
        table[i] = 0xFF000000u | pic.palette[i];
    image.setColorTable(table);
    for (int y = 0; y < pic.height; ++y) {
        const uint8_t* src = pic.bits + std::size_t(pic.height - 1 - y) * pic.stride;
        uchar* dst = image.scanLine(y);
        for (int x = 0; x < pic.width; ++x)
            dst[x] = x % 2 == 0 ? src[x / 2] >> 4 : src[x / 2] & 0x0F;
    }
    return image;
}

QWidget* windowWidget(KvoHWnd window)
{
    return dynamic_cast<QWidget*>(detail::windowTarget(window));
}

QRect targetRect(QWidget* widget, const DrawRect& rect)
{
    return rect.x1 == 0 && rect.y1 == 0 && rect.x2 == 0 && rect.y2 == 0
               ? widget->rect()
               : QRect(rect.x1, rect.y1, rect.x2 - rect.x1, rect.y2 - rect.y1);
}

bool landOnOwnerThread(KvoHWnd window, QImage image, const DrawRect& rect, std::vector<WindowText> texts)
{
    return detail::runOnOwnerThread(window, [window, image = std::move(image), rect, texts = std::move(texts)] {
        QWidget* widget = windowWidget(window);
        if (!widget)
            return;
        PictureLayer::of(widget)->landPicture(image, targetRect(widget, rect), texts);
    });
}

} // namespace

void stretchPixels(const ShownPicture& from, uint32_t* to, int width, int height, int stride)
{
    if (from.width <= 0 || from.height <= 0 || !from.pixels || width <= 0 || height <= 0 || !to)
        return;
    std::vector<int> columns(std::size_t(width), 0);
    for (int x = 0; x < width; ++x)
        columns[std::size_t(x)] = int((2 * long(x) + 1) * from.width / (2 * long(width)));
    for (int y = 0; y < height; ++y) {
        const uint32_t* src = from.pixels + std::size_t((2 * long(y) + 1) * from.height / (2 * long(height))) * std::size_t(from.stride);
        uint32_t* dst = to + std::size_t(y) * std::size_t(stride);
        for (int x = 0; x < width; ++x)
            dst[x] = src[columns[std::size_t(x)]];
    }
}

bool drawShownPicture(KvoHWnd window, const ShownPicture& picture, const DrawRect& rect, std::span<const WindowText> texts)
{
    if (!isWindow(window) || picture.width <= 0 || picture.height <= 0 || !picture.pixels ||
        picture.stride < picture.width)
        return false;
    // One copy here, since the caller reuses its pixels; the window's thread copies rows only.
    QImage image(picture.width, picture.height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(image.scanLine(y), picture.pixels + std::size_t(y) * std::size_t(picture.stride),
                    std::size_t(picture.width) * 4);
    return landOnOwnerThread(window, std::move(image), rect, std::vector<WindowText>(texts.begin(), texts.end()));
}

bool drawPicture(KvoHWnd window, const DibPicture& picture, const DrawRect& rect)
{
    if (!isWindow(window))
        return false;
    QImage image = picture.bitCount == 4 ? fromNibbles(picture) : toImage(picture);
    if (image.isNull())
        return false;
    return landOnOwnerThread(window, image.convertToFormat(QImage::Format_ARGB32_Premultiplied), rect, {});
}

bool eraseDrawings(KvoHWnd window)
{
    if (!isWindow(window))
        return false;
    return detail::runOnOwnerThread(window, [window] {
        QWidget* widget = windowWidget(window);
        if (!widget)
            return;
        if (auto* layer = widget->findChild<PictureLayer*>(QStringLiteral("kvoPictureLayer"), Qt::FindDirectChildrenOnly))
            layer->erase();
    });
}

bool drawWindowText(KvoHWnd window, int x, int y, const std::string& utf8, uint32_t rgb, const std::string& family,
                    int pixelHeight)
{
    if (!isWindow(window))
        return false;
    return detail::runOnOwnerThread(window, [window, text = WindowText{x, y, utf8, rgb, family, pixelHeight}] {
        QWidget* widget = windowWidget(window);
        if (!widget)
            return;
        PictureLayer::of(widget)->text(text);
    });
}

} // namespace kvo
