/*
 * Builds the rich text box on a QTextEdit. Chat styles become Qt character formats, and appended
 * text is split into plain runs and anchors under a private link scheme. Pictures live as document
 * resources. A file is shown either as its picture or as an anchored, underlined name that carries
 * the picture's number in a user property. When FilePictures reports numbers decoded, they queue
 * in decoded_ and one zero-delay timer runs showDecoded, which swaps each such name for its image.
 * releaseFilePictures counts the placements in text about to go, and clicks are routed by anchor
 * scheme to linkClicked or openFile.
 */
#include "rich_text_ctrl.h"

#include "font_faces.h"
#include "kvo/text_codec.h"
#include "link_pattern.h"
#include "text_convert.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTimer>
#include <QUrl>

#include <unordered_map>

namespace kvo::text {

namespace {
// Anchors the box makes itself, told apart from anything typed.
const QString kLinkScheme = QStringLiteral("kvo-link:");
// A file object's href is this prefix followed by the file's URL; mouseReleaseEvent strips the
// prefix and turns the rest back into a local path.
const QString kFileScheme = QStringLiteral("kvo-file:");
// The number of the file's picture, on each name or picture shown for a file that has one.
constexpr int kFilePictureProperty = QTextFormat::UserProperty + 1;

// One resource name per picture number, so every placement of the same picture draws the same
// resource, and releaseFilePictures can clear it by the same name.
QUrl filePictureName(int id) { return QUrl(QStringLiteral("kvo-file-image:%1").arg(id)); }

// Copies the UTF-16 code units as they are, with no re-encoding.
QString toQString(const Utf16& text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }
} // namespace

// Example of the colour unpacking: a color of 0x00804020 gives red 0x20, green 0x40 and blue 0x80.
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
    // Weight is only Bold or Normal; italic, underline and strike-out are on for any nonzero byte
    // in logFont.
    format.setFontWeight(f.bold() ? QFont::Bold : QFont::Normal);
    format.setFontItalic(f.logFont.lfItalic != 0);
    format.setFontUnderline(f.logFont.lfUnderline != 0);
    format.setFontStrikeOut(f.logFont.lfStrikeOut != 0);
    return format;
}

CRichTextCtrl::CRichTextCtrl(QWidget* parent) : QTextEdit(parent)
{
    // Pasted rich text goes in as plain text, so the only anchors and pictures in the document are
    // the ones this class makes.
    setAcceptRichText(false);
    // Moves without a button pressed reach mouseMoveEvent, which sets the pointer shape over
    // anchors.
    setMouseTracking(true);
    openFile = [](const std::string& path) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    };
}

// A fresh cursor at the end, apart from the user's caret, so appending never depends on where the
// user clicked.
QTextCursor CRichTextCtrl::endCursor() const
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    return cursor;
}

// Alternates plain runs and anchors, using findLinks' start and length per link. Example: "see
// x.com now" with one link at 4, length 5, gives "see " plain, "x.com" underlined with href
// "kvo-link:x.com", then " now" plain. The cursor is taken by reference, so the caller ends up
// after the last piece.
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
    // The tail after the last link, or the whole text when there are no links; it is empty when a
    // link ends the text.
    cursor.insertText(toQString(text.substr(at)), format);
}

void CRichTextCtrl::AppendUnicodeText(const Utf16& text, const std::optional<TextFormat>& format)
{
    QTextCursor cursor = endCursor();
    QTextCharFormat charFormat = format ? toCharFormat(*format) : cursor.charFormat();
    // With no style given, the end cursor's format may be a link's just before it; clearing the
    // anchor keeps new text from joining that link.
    charFormat.setAnchor(false);
    charFormat.setAnchorHref({});
    // Line ends from records are "\r\n": one paragraph break each.
    Utf16 normalized;
    normalized.reserve(text.size());
    // Example: "a\r\nb\rc" becomes "a\nb\nc". The \r of a pair is dropped and a lone \r becomes
    // \n; QTextCursor::insertText then turns each \n into a paragraph break.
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
    // The converted bytes are read as UTF-8 by fromStdString; the caret ends after the inserted
    // text.
    cursor.insertText(QString::fromStdString(fromAnsi(ansi)), charFormat);
    setTextCursor(cursor);
}

void CRichTextCtrl::ApplyTextFormat(const TextFormat& format)
{
    QTextCursor cursor = textCursor();
    const QTextCharFormat charFormat = toCharFormat(format);
    // A selection takes the style merged over its own; setCurrentCharFormat sets what typing uses
    // next, so with no selection only later typing changes.
    if (cursor.hasSelection())
        cursor.mergeCharFormat(charFormat);
    setCurrentCharFormat(charFormat);
}

// Each UTF-16 unit is written low byte first. For example, 'A' (0x0041) gives 0x41 0x00, and a
// surrogate pair gives four bytes. No terminator is added.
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

// Every call adds a new resource, "kvo-image:1" first, so inserting the same image twice stores it
// twice.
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
    // The first image stored under a name stays; a later call with the same name but another image
    // shows the stored one.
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
    // The size is fixed to the image's own, in pixels.
    picture.setWidth(size.width());
    picture.setHeight(size.height());
    QTextCursor cursor = endCursor();
    cursor.insertImage(picture);
    placeCaret(cursor);
}

FilePictures& CRichTextCtrl::filePictures()
{
    // Made on first use with whatever decoder useFilePictureDecoder set by then; later changes to
    // decoder_ do not reach it.
    if (!filePictures_) {
        filePictures_ = std::make_unique<FilePictures>(decoder_);
        filePictures_->decoded = [this](int id) {
            // Only the first report into an empty queue schedules the timer, so a burst of reports
            // is handled in one showDecoded pass. The timer's context is this, so it is dropped if
            // the box is destroyed first.
            if (decoded_.empty())
                QTimer::singleShot(0, this, [this] { showDecoded(); });
            decoded_.push_back(id);
        };
    }
    return *filePictures_;
}

bool CRichTextCtrl::InsertFileObject(const std::string& path)
{
    const QString file = QString::fromStdString(path);
    // Anything but an existing regular file is refused and nothing is inserted.
    if (!QFileInfo(file).isFile())
        return false;
    QTextCursor cursor = endCursor();
    const QString href = kFileScheme + QUrl::fromLocalFile(file).toString();
    // A line may name the same file hundreds of times: each is one more placement of one picture,
    // and its formats are the same each time.
    int id = -1;
    // place gives the picture and its number; a null picture means no picture is kept for this
    // file, and the name then carries no property, so it is never replaced or released.
    const FilePictures::Picture* picture = filePictures().place(file, &id);
    // Already decoded: the image goes in at once, carrying the same href and number as a name
    // would.
    if (picture && picture->state == FilePictures::State::Shown) {
        QTextImageFormat shown;
        shown.setName(filePictureName(id).toString());
        shown.setAnchor(true);
        shown.setAnchorHref(href);
        shown.setProperty(kFilePictureProperty, id);
        cursor.insertImage(shown);
    } else {
        QTextCharFormat object;
        object.setAnchor(true);
        object.setAnchorHref(href);
        object.setFontUnderline(true);
        object.setForeground(QColor(0, 0, 160));
        // The number marks the name for showDecoded to replace once the picture is decoded.
        if (picture)
            object.setProperty(kFilePictureProperty, id);
        // The name only, in brackets, e.g. "[photo.png]".
        cursor.insertText(QStringLiteral("[%1]").arg(QFileInfo(file).fileName()), object);
    }
    placeCaret(cursor);
    return true;
}

// Works in two passes: first it registers the resources, then it finds the names in the document.
// Pictures whose decoding failed are skipped, so their names stay as text.
void CRichTextCtrl::showDecoded()
{
    std::unordered_map<int, QUrl> shown; // by number, the pictures to show
    for (int id : decoded_) {
        const FilePictures::Picture* picture = filePictures_->find(id);
        if (!picture || picture->state != FilePictures::State::Shown)
            continue; // its names stay
        const QUrl name = filePictureName(id);
        document()->addResource(QTextDocument::ImageResource, name, picture->image);
        shown.emplace(id, name);
    }
    decoded_.clear();
    if (shown.empty())
        return;
    // Each name shown for them, found where it is now: lines may have come and gone since.
    struct Name {
        int position, length;
        QTextImageFormat picture;
    };
    std::vector<Name> names;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            // Images are already shown; only text with a picture number is a name to replace.
            if (format.isImageFormat() || !format.hasProperty(kFilePictureProperty))
                continue;
            const int id = format.property(kFilePictureProperty).toInt();
            const auto found = shown.find(id);
            if (found == shown.end())
                continue;
            QTextImageFormat picture;
            picture.setName(found->second.toString());
            picture.setAnchor(true);
            picture.setAnchorHref(format.anchorHref());
            picture.setProperty(kFilePictureProperty, id);
            // Fragments are stored by position because the document may have changed since the
            // file was inserted.
            names.push_back({it.fragment().position(), it.fragment().length(), picture});
        }
    if (names.empty())
        return;
    QScrollBar* bar = verticalScrollBar();
    // Taken before the edit, since images change the document's height; a view that was at the
    // bottom is put back there afterwards.
    const bool atEnd = bar->value() == bar->maximum();
    QTextCursor cursor(document());
    // The replacements form one edit block, so they undo as one step.
    cursor.beginEditBlock();
    // Works from the end: each name of n characters becomes one image character and shifts
    // everything after it. For example, with names at 10 (length 8) and 30 (length 5), doing 30
    // first keeps 10 valid; the other order would move 30 to 23.
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        cursor.setPosition(name->position);
        cursor.setPosition(name->position + name->length, QTextCursor::KeepAnchor);
        cursor.insertImage(name->picture);
    }
    cursor.endEditBlock();
    if (atEnd)
        bar->setValue(bar->maximum());
}

// Must run while the text is still in the document, because placements are counted from its
// fragments. Fragments that begin before from are not counted.
void CRichTextCtrl::releaseFilePictures(int from, int to)
{
    if (!filePictures_ || filePictures_->pictures() == 0)
        return;
    std::vector<int> left;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() < to; block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (fragment.position() < from || fragment.position() >= to || !format.hasProperty(kFilePictureProperty))
                continue;
            // Pictures side by side may share a fragment, one character each; a name is never
            // next to another (a space follows each object shown).
            const int count = format.isImageFormat() ? fragment.length() : 1;
            left.insert(left.end(), std::size_t(count), format.property(kFilePictureProperty).toInt());
        }
    // The numbers are gathered first and released afterwards; once the store no longer holds a
    // picture, its resource is replaced with an empty QVariant.
    for (int id : left) {
        filePictures_->release(id);
        if (!filePictures_->find(id))
            document()->addResource(QTextDocument::ImageResource, filePictureName(id), QVariant());
    }
}

// While caretFollows_ is off, appends leave the caret and view where they are.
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
    // A pointing hand over any anchor, and the text beam elsewhere.
    viewport()->setCursor(anchorAt(event->pos()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
    QTextEdit::mouseMoveEvent(event);
}

void CRichTextCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    // Only left-button releases count as clicks; for other buttons href stays empty and the base
    // class handles the event.
    const QString href = event->button() == Qt::LeftButton ? anchorAt(event->pos()) : QString();
    if (href.startsWith(kLinkScheme)) {
        if (linkClicked)
            linkClicked(href.mid(kLinkScheme.size()).toStdU16String());
        // The event is accepted so the base class does not also handle a click on a link.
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
