// A picture drawn into a window lands on a child layer that covers the window and keeps the
// pictures drawn so far, since a Qt widget paints only from its own paint event.
#include "kvo/picture_draw.h"

#include "window_registry.h"

#include <QEvent>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <vector>

namespace kvo {

namespace {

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

    QImage& canvas() { return canvas_; }

    // After a drawing into area of the canvas: the layer is repainted there once the drawings
    // that came together have all landed, and only where the canvas then differs from what was
    // last shown. A window whose paint event asks for its picture again (as one must whose
    // device keeps nothing) draws the same pixels and is not repainted for it; an update each
    // time would repaint the window beneath the layer, which would ask again, for ever.
    void changed(const QRect& area)
    {
        dirty_ |= area & canvas_.rect();
        if (checkPending_)
            return;
        checkPending_ = true;
        QTimer::singleShot(0, this, [this] { showChanges(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            follow();
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(0, 0, canvas_);
    }

private:
    void follow()
    {
        auto* window = parentWidget();
        setGeometry(window->rect());
        raise();
        if (canvas_.size() == window->size())
            return;
        QImage grown(window->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        grown.fill(Qt::transparent);
        {
            QPainter p(&grown);
            p.drawImage(0, 0, canvas_);
        }
        canvas_ = std::move(grown);
        shown_ = canvas_; // shared until the next drawing writes to the canvas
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

} // namespace

bool drawPicture(KvoHWnd window, const DibPicture& picture, const DrawRect& rect)
{
    if (!isWindow(window))
        return false;
    QImage image = picture.bitCount == 4 ? fromNibbles(picture) : toImage(picture);
    if (image.isNull())
        return false;
    return detail::runOnOwnerThread(window, [window, image = std::move(image), rect] {
        QWidget* widget = windowWidget(window);
        if (!widget)
            return;
        PictureLayer* layer = PictureLayer::of(widget);
        const QRect target = rect.x1 == 0 && rect.y1 == 0 && rect.x2 == 0 && rect.y2 == 0
                                 ? widget->rect()
                                 : QRect(rect.x1, rect.y1, rect.x2 - rect.x1, rect.y2 - rect.y1);
        {
            QPainter p(&layer->canvas());
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(target, image);
        }
        layer->changed(target);
    });
}

bool drawWindowText(KvoHWnd window, int x, int y, const std::string& utf8, uint32_t rgb, const std::string& family,
                    int pixelHeight)
{
    if (!isWindow(window))
        return false;
    return detail::runOnOwnerThread(window, [=] {
        QWidget* widget = windowWidget(window);
        if (!widget)
            return;
        PictureLayer* layer = PictureLayer::of(widget);
        QFont font(QString::fromStdString(family));
        font.setPixelSize(pixelHeight > 0 ? pixelHeight : 12);
        const QString text = QString::fromStdString(utf8);
        QRect bounds;
        {
            QPainter p(&layer->canvas());
            p.setFont(font);
            p.setPen(QColor::fromRgb(QRgb(0xFF000000u | rgb)));
            p.drawText(QRect(x, y, widget->width(), widget->height()), Qt::AlignLeft | Qt::AlignTop, text, &bounds);
        }
        layer->changed(bounds);
    });
}

} // namespace kvo
