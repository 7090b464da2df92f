/*
 * Converts between the chat's stored text style and a Qt font choice, and runs the font dialog
 * that edits the choice. fontChoiceOf turns a TextFormat into the dialog's starting FontChoice.
 * The dialog keeps the colour in color_ and reads everything else back from its controls in
 * choice(). showSample repaints the preview from that choice on every change. runFontDialog
 * returns the edited choice only on OK, and textFormatOf then turns it into a TextFormat with a
 * pixel height for the screen.
 */
#include "chat_font_dialog.h"

#include "kvo/text_codec.h"

#include <QCheckBox>
#include <algorithm>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kvo::text {

namespace {
// The colour is packed with red in the low byte. For example, 0x00123456 gives red 0x56, green
// 0x34 and blue 0x12.
QColor toColor(uint32_t ref) { return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF); }
uint32_t toColorRef(const QColor& c)
{
    return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) | (static_cast<uint32_t>(c.blue()) << 16);
}
} // namespace

FontChoice fontChoiceOf(const TextFormat& format)
{
    FontChoice choice;
    const std::string face = format.faceName();
    if (!face.empty())
        choice.font.setFamily(QString::fromStdString(fromAnsi(face)));
    // A zero or negative stored size falls back to 9 points, and the tenths follow it.
    const int points = format.pointSize > 0 ? format.pointSize : 9;
    choice.font.setPointSize(points);
    choice.pointSizeTenths = points * 10;
    choice.font.setBold(format.bold());
    choice.font.setItalic(format.logFont.lfItalic != 0);
    choice.font.setUnderline(format.logFont.lfUnderline != 0);
    choice.font.setStrikeOut(format.logFont.lfStrikeOut != 0);
    choice.color = format.color;
    return choice;
}

TextFormat textFormatOf(const FontChoice& choice, int pixelsPerInch)
{
    TextFormat format;
    format.setFaceName(toAnsi(choice.font.family().toStdString()));
    format.pointSize = std::clamp(choice.pointSizeTenths / 10, kMinPointSize, kMaxPointSize);
    // Rounded to whole pixels as a font height of tenths of a point always is.
    format.logFont.lfHeight = -((choice.pointSizeTenths * pixelsPerInch + 360) / 720);
    // The weight is kBoldWeight when bold and 400 otherwise.
    format.logFont.lfWeight = choice.font.bold() ? kBoldWeight : 400;
    format.logFont.lfItalic = choice.font.italic() ? 1 : 0;
    format.logFont.lfUnderline = choice.font.underline() ? 1 : 0;
    format.logFont.lfStrikeOut = choice.font.strikeOut() ? 1 : 0;
    format.color = choice.color;
    return format;
}

// color_ is set before any widget exists, so the first showSample already uses the starting
// colour.
ChatFontDialog::ChatFontDialog(const FontChoice& start, QWidget* parent) : QDialog(parent), color_(start.color)
{
    setWindowTitle(QStringLiteral("Font"));
    face_ = new QFontComboBox(this);
    face_->setObjectName(QStringLiteral("face"));
    face_->setCurrentFont(start.font);
    size_ = new QSpinBox(this);
    size_->setObjectName(QStringLiteral("size"));
    size_->setRange(kMinPointSize, kMaxPointSize);
    // The spin box holds whole points, so the tenths are truncated and clamped. For example, 95
    // tenths shows 9.
    size_->setValue(std::clamp(start.pointSizeTenths / 10, kMinPointSize, kMaxPointSize));
    bold_ = new QCheckBox(QStringLiteral("Bold"), this);
    bold_->setObjectName(QStringLiteral("bold"));
    bold_->setChecked(start.font.bold());
    italic_ = new QCheckBox(QStringLiteral("Italic"), this);
    italic_->setObjectName(QStringLiteral("italic"));
    italic_->setChecked(start.font.italic());
    underline_ = new QCheckBox(QStringLiteral("Underline"), this);
    underline_->setObjectName(QStringLiteral("underline"));
    underline_->setChecked(start.font.underline());
    strikeOut_ = new QCheckBox(QStringLiteral("Strikeout"), this);
    strikeOut_->setObjectName(QStringLiteral("strikeout"));
    strikeOut_->setChecked(start.font.strikeOut());
    colour_ = new QPushButton(QStringLiteral("Color..."), this);
    colour_->setObjectName(QStringLiteral("color"));
    sample_ = new QLabel(QStringLiteral("AaBbYyZz"), this);
    sample_->setMinimumHeight(40);
    sample_->setAlignment(Qt::AlignCenter);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Font:"), face_);
    form->addRow(QStringLiteral("Size:"), size_);
    auto* effects = new QHBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(bold_), static_cast<QWidget*>(italic_), static_cast<QWidget*>(underline_),
                       static_cast<QWidget*>(strikeOut_)})
        effects->addWidget(w);
    form->addRow(QStringLiteral("Effects:"), effects);
    form->addRow(QStringLiteral("Color:"), colour_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(sample_);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(colour_, &QPushButton::clicked, this, [this] {
        // The colour dialog opens on the current colour. A cancelled dialog gives an invalid
        // colour, which leaves color_ as it was.
        const QColor chosen = QColorDialog::getColor(toColor(color_), this, QStringLiteral("Color"));
        if (chosen.isValid()) {
            color_ = toColorRef(chosen);
            showSample();
        }
    });
    connect(face_, &QFontComboBox::currentFontChanged, this, [this] { showSample(); });
    connect(size_, &QSpinBox::valueChanged, this, [this] { showSample(); });
    for (QCheckBox* box : {bold_, italic_, underline_, strikeOut_})
        connect(box, &QCheckBox::toggled, this, [this] { showSample(); });
    // This call makes the preview match the starting choice before the user changes anything.
    showSample();
}

FontChoice ChatFontDialog::choice() const
{
    FontChoice c;
    // The combo box supplies the family. Size and effects are then overwritten from the other
    // controls.
    c.font = face_->currentFont();
    c.font.setPointSize(size_->value());
    c.font.setBold(bold_->isChecked());
    c.font.setItalic(italic_->isChecked());
    c.font.setUnderline(underline_->isChecked());
    c.font.setStrikeOut(strikeOut_->isChecked());
    // The tenths come from whole points, so they are always a multiple of 10.
    c.pointSizeTenths = size_->value() * 10;
    c.color = color_;
    return c;
}

void ChatFontDialog::showSample()
{
    // A full choice is rebuilt each time, so the preview shows exactly what OK would return.
    sample_->setFont(choice().font);
    QPalette palette = sample_->palette();
    palette.setColor(QPalette::WindowText, toColor(color_));
    sample_->setPalette(palette);
}

std::optional<FontChoice> runFontDialog(const FontChoice& start, QWidget* parent)
{
    ChatFontDialog dialog(start, parent);
    // Only OK gives Accepted. Cancel or closing the window returns nothing.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The choice is read after exec while the dialog still exists on this stack frame.
    return dialog.choice();
}

} // namespace kvo::text
