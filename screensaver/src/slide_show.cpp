/*
 * Turns a chosen file into a picture the size of the window and draws its caption. LoadNewBitmap
 * asks the chooser for a file, skipping files that no longer exist, and reads it with the reader
 * for its extension. It takes the picture as it is when it matches the window size, or else passes
 * it to ResizeBmp, which draws it on a canvas of the background colour. A failure is traced and
 * returns without filling display, so the caller can try again. enabledEffects and PickEffect
 * choose a transition from the EffectEnable bits, and captionText and drawCaption build and paint
 * the name and date line near the bottom.
 */
#include "slide_show.h"

#include "picture_readers.h"
#include "trace_log.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>

namespace vistrelle {

// Returns 0 with display replaced by the W by H canvas. Returns -1, with display left as it was,
// when the size is not positive or the canvas cannot be made.
int ResizeBmp(CBitmapEx& display, CBitmapEx& picture, int W, int H, bool stretch, const SaverSettings& s,
              RandomSource& random)
{
    const int depth = displayInfo().depth;
    if (depth <= 8 && picture.hasDib() && (picture.dib().bitCount() == 24 || (depth < 8 && picture.dib().bitCount() == 8))) {
        picture.DibToDdb();
        picture.DdbToDib();
    }
    TraceLog("ResizeBmp: New Size=%d,%d Stretch=%d", W, H, int(stretch));
    if (W <= 0 || H <= 0) {
        TraceLog("ResizeBmp: CreateBitmap failed !, no enough memory or gdi resources");
        return -1;
    }
    QImage canvas(W, H, QImage::Format_RGB32);
    if (canvas.isNull()) {
        TraceLog("ResizeBmp: CreateBitmap failed !, no enough memory or gdi resources");
        return -1;
    }
    // The background colour fills whatever the picture does not cover.
    canvas.fill(colorFromColorRef(s.backColor));
    {
        QPainter painter(&canvas);
        if (stretch) {
            picture.DrawWhole(painter, QRect(0, 0, W, H), kDrawStretch | kDrawCentre | kDrawKeepPalette);
        } else if (s.randPositions && picture.width() < W && picture.height() < H) {
            const int x = int(random.next(uint32_t(W - picture.width())));
            const int y = int(random.next(uint32_t(H - picture.height())));
            TraceLog("ResizeBmp: Random pos=%d,%d Width=%d", x, y, W);
            picture.DrawWhole(painter, QRect(x, y, W, H), kDrawKeepPalette);
        } else {
            picture.DrawWhole(painter, QRect(0, 0, W, H), kDrawCentre | kDrawKeepPalette);
        }
    }
    display.Free();
    display.TakeDdb(std::move(canvas), picture.palette());
    return 0;
}

void LoadNewBitmap(SlideChooser& chooser, const SaverSettings& s, int W, int H, bool back, CBitmapEx& display,
                   RandomSource& random)
{
    if (chooser.working().isEmpty()) {
        TraceLog("LoadNewBitmap: File List Empty !");
        return;
    }
    bool r = s.random != 0;
    QString path;
    // At most size + 1 picks are made. After one missing file, the rest of this call picks in
    // sequence instead of at random.
    for (qsizetype picks = 0; picks <= chooser.working().size(); ++picks) {
        path = chooser.choose(r, back);
        // An empty pick ends the call with no picture.
        if (path.isEmpty())
            return;
        // When every pick is missing, loading goes on with the last path tried.
        if (QFileInfo::exists(path))
            break;
        TraceLog("LoadNewBitmap: Can't find file %s, skipped", qPrintable(path));
        r = false;
    }
    TraceLog("LoadNewBitmap: Loading file %s", qPrintable(path));
    display.Free();
    const int dot = path.lastIndexOf(u'.');
    // The extension after the last dot is lower-cased, so "Photo.JPG" is read as jpg.
    const QString ext = dot >= 0 ? path.mid(dot + 1).toLower() : QString();
    // The readers take the path in the local file-name encoding.
    const std::string file = QFile::encodeName(path).toStdString();
    CDib dib;
    int result;
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        result = JpegRead(file, 0, dib);
    else if (ext == QLatin1String("bmp"))
        result = DibRead(file, dib);
    else if (ext == QLatin1String("gif"))
        result = GifRead(file, dib);
    else if (ext == QLatin1String("png"))
        result = PngRead(file, dib);
    else {
        TraceLog("Unexpected file extension: file=%s ext=%s", qPrintable(path), qPrintable(ext));
        return;
    }
    if (result != 0) {
        TraceLog("Error %d loading file=%s", result, qPrintable(path));
        return;
    }
    CBitmapEx picture;
    if (!picture.TakeDib(std::move(dib))) {
        TraceLog("Error %d loading file=%s", int(kPictureBadFormat), qPrintable(path));
        return;
    }
    TraceLog("LoadNewBitmap: Bitmap Size=%d,%d", picture.width(), picture.height());
    int fitted = 0;
    // A picture larger in either dimension goes through ResizeBmp, stretched only when ReduceBig
    // is set.
    if (picture.width() > W || picture.height() > H) {
        fitted = ResizeBmp(display, picture, W, H, s.reduceBig != 0, s, random);
    } else if (picture.width() == W && picture.height() == H) {
        // At exactly the window's size, the picture is taken without a canvas, so neither the
        // background colour nor a random position applies.
        if (picture.DibToDdb() == 0) {
            QImage ddb;
            QList<QRgb> palette;
            CDib unused;
            picture.Detach(&ddb, &palette, &unused);
            display.TakeDdb(std::move(ddb), std::move(palette));
        } else {
            fitted = -1;
        }
    } else {
        // A smaller picture is stretched only when EnlargeSmall is set. Otherwise it is centred or
        // placed at random.
        fitted = ResizeBmp(display, picture, W, H, s.enlargeSmall != 0, s, random);
    }
    if (fitted != 0)
        TraceLog("Can't resize the bitmap created from file %s", qPrintable(path));
}

std::vector<int> enabledEffects(int effectEnable)
{
    std::vector<int> effects;
    // Only bits below kEffectCount count, and higher bits are ignored.
    for (int n = 0; n < kEffectCount; ++n)
        if (uint32_t(effectEnable) & (1u << n))
            effects.push_back(n);
    return effects;
}

int PickEffect(const std::vector<int>& effects, RandomSource& random)
{
    // Returns -1 when no effect is enabled. ShowBitmap calls this only when the list is not empty.
    if (effects.empty())
        return -1;
    return effects[random.next(uint32_t(effects.size()))];
}

FileTimes fileTimes(const QString& path)
{
    const QFileInfo info(path);
    // A missing file gives invalid times, so captionText adds no date or time.
    if (!info.exists())
        return {};
    return {info.lastModified(), info.birthTime()};
}

QString captionText(const SaverSettings& s, const QString& path, const FileTimes& times, const QLocale& locale)
{
    QString text;
    // ShowFileName 1 gives the name after the last slash or backslash, so "C:\pics\cat.jpg" gives
    // "cat" when ShowFileExt is off. ShowFileName 2 gives the full path.
    if (s.showFileName == 1) {
        text = path.mid(std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')) + 1);
        const int dot = text.lastIndexOf(u'.');
        if (!s.showFileExt && dot >= 0)
            text.truncate(dot);
    } else if (s.showFileName == 2) {
        text = path;
    }
    if (s.showFileDate) {
        if (!text.isEmpty())
            text += QLatin1String("  ");
        // ShowFileDate 2 and 4 use the creation time, and 3 and 4 use the long date format. For
        // example, 3 gives the modified date in long form.
        const bool created = s.showFileDate == 2 || s.showFileDate == 4;
        const QDateTime when = (created ? times.created : times.modified).toLocalTime();
        // An invalid time adds nothing after the two separating spaces.
        if (when.isValid()) {
            const bool longFormat = s.showFileDate >= 3;
            text += locale.toString(when.date(), longFormat ? QLocale::LongFormat : QLocale::ShortFormat);
            if (s.showFileTime) {
                if (!text.isEmpty())
                    text += u' ';
                text += locale.toString(when.time(), QLocale::ShortFormat);
            }
        }
    }
    return text;
}

QFont captionFont(int pixelSize)
{
    QFont font(QStringLiteral("Arial"));
    // The size is at least one pixel.
    font.setPixelSize(std::max(pixelSize, 1));
    font.setBold(true);
    return font;
}

void drawCaption(QImage& screen, const QString& text, const SaverSettings& s)
{
    if (text.isEmpty() || screen.isNull())
        return;
    QPainter painter(&screen);
    const QFont font = captionFont(s.fileNameSize);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int w = metrics.horizontalAdvance(text);
    const int h = metrics.height();
    // The text is centred horizontally. Text wider than the screen gets a negative x and is cut on
    // both sides.
    const int x = (screen.width() - w) / 2;
    const int y = screen.height() - h - 6 + metrics.ascent();  // baseline of a text whose top is H - h - 6
    painter.setPen(colorFromColorRef(s.fileNameBColor));
    // The text is drawn four times at diagonal one-pixel offsets in the outline colour, then once
    // in the text colour, which gives it an outline.
    for (const QPoint& d : {QPoint(-1, -1), QPoint(1, -1), QPoint(-1, 1), QPoint(1, 1)})
        painter.drawText(x + d.x(), y + d.y(), text);
    painter.setPen(colorFromColorRef(s.fileNameColor));
    painter.drawText(x, y, text);
}

} // namespace vistrelle
