#include "rich_text_ctrl.h"

#include "font_faces.h"
#include "kvo/text_codec.h"
#include "link_pattern.h"
#include "text_convert.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMouseEvent>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

namespace kvo::text {

namespace {
// Anchors the box makes itself, told apart from anything typed.
const QString kLinkScheme = QStringLiteral("kvo-link:");
const QString kFileScheme = QStringLiteral("kvo-file:");

QString toQString(const Utf16& text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }
} // namespace

QTextCharFormat toCharFormat(const TextFormat& f)
{
    QTextCharFormat format;
    // COLORREF keeps red in its lowest byte.
    format.setForeground(QColor(f.color & 0xFF, (f.color >> 8) & 0xFF, (f.color >> 16) & 0xFF));
    // A face this machine lacks shows in its substitute; a size of 0 keeps the default size.
    if (const QString family = chatFontFaces().family(f.faceName()); !family.isEmpty())
        format.setFontFamilies({family});
    if (f.pointSize > 0)
        format.setFontPointSize(f.pointSize);
    format.setFontWeight(f.bold() ? QFont::Bold : QFont::Normal);
    format.setFontItalic(f.logFont.lfItalic != 0);
    format.setFontUnderline(f.logFont.lfUnderline != 0);
    format.setFontStrikeOut(f.logFont.lfStrikeOut != 0);
    return format;
}

QImage decodeFilePicture(const QString& path)
{
    QImageReader reader(path);
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty())
        return {};
    QSize shown = full;
    if (full.width() > kFilePictureSide || full.height() > kFilePictureSide)
        shown = full.scaled(kFilePictureSide, kFilePictureSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // JPEG decodes straight to an eighth of its size; other formats decode every pixel first,
    // whatever size is asked of them.
    const bool scalesWhileDecoding =
        shown != full && reader.format() == "jpeg" && reader.supportsOption(QImageIOHandler::ScaledSize);
    if (!scalesWhileDecoding && qint64(full.width()) * full.height() > kFilePictureDecodePixels)
        return {};
    if (scalesWhileDecoding)
        reader.setScaledSize(shown);
    QImage image = reader.read();
    if (!image.isNull() && image.size() != shown)
        image = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

CRichTextCtrl::CRichTextCtrl(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setMouseTracking(true);
    openFile = [](const std::string& path) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    };
}

QTextCursor CRichTextCtrl::endCursor() const
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    return cursor;
}

void CRichTextCtrl::insertLinked(QTextCursor& cursor, const Utf16& text, const QTextCharFormat& format)
{
    std::size_t at = 0;
    for (const LinkRange& link : findLinks(text)) {
        cursor.insertText(toQString(text.substr(at, link.start - at)), format);
        QTextCharFormat anchor = format;
        anchor.setAnchor(true);
        anchor.setAnchorHref(kLinkScheme + toQString(text.substr(link.start, link.length)));
        anchor.setFontUnderline(true);
        cursor.insertText(toQString(text.substr(link.start, link.length)), anchor);
        at = link.start + link.length;
    }
    cursor.insertText(toQString(text.substr(at)), format);
}

void CRichTextCtrl::AppendUnicodeText(const Utf16& text, const std::optional<TextFormat>& format)
{
    QTextCursor cursor = endCursor();
    QTextCharFormat charFormat = format ? toCharFormat(*format) : cursor.charFormat();
    charFormat.setAnchor(false);
    charFormat.setAnchorHref({});
    // Line ends from records are "\r\n": one paragraph break each.
    Utf16 normalized;
    normalized.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n'))
            normalized.push_back(text[i] == u'\r' ? u'\n' : text[i]);
    insertLinked(cursor, normalized, charFormat);
    placeCaret(cursor);
}

void CRichTextCtrl::ReplaceSelectionText(std::string_view ansi, const std::optional<TextFormat>& format)
{
    QTextCursor cursor = textCursor();
    const QTextCharFormat charFormat = format ? toCharFormat(*format) : cursor.charFormat();
    cursor.insertText(QString::fromStdString(fromAnsi(ansi)), charFormat);
    setTextCursor(cursor);
}

void CRichTextCtrl::ApplyTextFormat(const TextFormat& format)
{
    QTextCursor cursor = textCursor();
    const QTextCharFormat charFormat = toCharFormat(format);
    if (cursor.hasSelection())
        cursor.mergeCharFormat(charFormat);
    setCurrentCharFormat(charFormat);
}

std::string CRichTextCtrl::GetUnicodeText() const
{
    const QString text = toPlainText();
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()) * 2);
    for (QChar c : text) {
        bytes.push_back(static_cast<char>(c.unicode() & 0xFF));
        bytes.push_back(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

bool CRichTextCtrl::InsertBitmap(const QImage& image)
{
    if (image.isNull())
        return false;
    // The document keeps its own copy; the caller's image stays the caller's.
    const QString name = QStringLiteral("kvo-image:%1").arg(++resources_);
    document()->addResource(QTextDocument::ImageResource, QUrl(name), image.copy());
    insertImageAtEnd(name, image.size());
    return true;
}

bool CRichTextCtrl::InsertSharedBitmap(const QString& name, const QImage& image)
{
    if (image.isNull())
        return false;
    const QUrl url(name);
    if (document()->resource(QTextDocument::ImageResource, url).isNull())
        document()->addResource(QTextDocument::ImageResource, url, image.copy());
    insertImageAtEnd(name, image.size());
    return true;
}

void CRichTextCtrl::insertImageAtEnd(const QString& name, const QSize& size)
{
    QTextImageFormat picture;
    picture.setName(name);
    picture.setWidth(size.width());
    picture.setHeight(size.height());
    QTextCursor cursor = endCursor();
    cursor.insertImage(picture);
    placeCaret(cursor);
}

bool CRichTextCtrl::InsertFileObject(const std::string& path)
{
    const QString file = QString::fromStdString(path);
    if (!QFileInfo(file).isFile())
        return false;
    QTextCursor cursor = endCursor();
    const QString href = kFileScheme + QUrl::fromLocalFile(file).toString();
    // Each file is decoded once, its picture kept once: a line may name the same file hundreds
    // of times, and the document never lets a picture go. A file that did not decode is not
    // tried again.
    auto known = filePictures_.constFind(file);
    if (known == filePictures_.cend()) {
        const QImage image = decodeFilePicture(file);
        QString name;
        if (!image.isNull()) {
            name = QStringLiteral("kvo-file-image:") + QUrl::fromLocalFile(file).toString();
            document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
        }
        known = filePictures_.insert(file, name);
    }
    const QString name = *known;
    const bool isPicture = !name.isEmpty();
    if (isPicture) {
        QTextImageFormat picture;
        picture.setName(name);
        picture.setAnchor(true);
        picture.setAnchorHref(href);
        cursor.insertImage(picture);
    } else {
        QTextCharFormat object;
        object.setAnchor(true);
        object.setAnchorHref(href);
        object.setFontUnderline(true);
        object.setForeground(QColor(0, 0, 160));
        cursor.insertText(QStringLiteral("[%1]").arg(QFileInfo(file).fileName()), object);
    }
    placeCaret(cursor);
    return true;
}

void CRichTextCtrl::forgetFilePictures()
{
    for (auto it = filePictures_.begin(); it != filePictures_.end();)
        it = it->isEmpty() ? std::next(it) : filePictures_.erase(it);
}

void CRichTextCtrl::placeCaret(const QTextCursor& cursor)
{
    if (caretFollows_)
        setTextCursor(cursor);
}

void CRichTextCtrl::setCaretFollows(bool follows)
{
    caretFollows_ = follows;
    if (follows)
        setTextCursor(endCursor());
}

void CRichTextCtrl::mouseMoveEvent(QMouseEvent* event)
{
    viewport()->setCursor(anchorAt(event->pos()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
    QTextEdit::mouseMoveEvent(event);
}

void CRichTextCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    const QString href = event->button() == Qt::LeftButton ? anchorAt(event->pos()) : QString();
    if (href.startsWith(kLinkScheme)) {
        if (linkClicked)
            linkClicked(href.mid(kLinkScheme.size()).toStdU16String());
        event->accept();
        return;
    }
    if (href.startsWith(kFileScheme)) {
        if (openFile)
            openFile(QUrl(href.mid(kFileScheme.size())).toLocalFile().toStdString());
        event->accept();
        return;
    }
    QTextEdit::mouseReleaseEvent(event);
}

} // namespace kvo::text
