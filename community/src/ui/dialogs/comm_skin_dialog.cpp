/*
 * Holds the shared pieces of the community's dialogs: the size conversion, the font, the focus
 * timer and the OK/Cancel row, plus two base classes. CCommSkinDialog is frameless and fixed in
 * size. It is painted with the stretched background and a caption picture, and drag_ sees mouse
 * presses before CDibDialog does. CCommPlainDialog keeps a normal frame and only gets its starting
 * size. Both centre themselves on their first show only.
 */
#include "dialogs/comm_skin_dialog.h"

#include "comm_pictures.h"
#include "kvo/skin/skin_resources.h"
#include "kvo/window_helpers.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace kvo::comm {
namespace {

// The open dialog's focus timer.
constexpr int kFocusDelayMs = 100;
constexpr int kCaptionGap = 8;

} // namespace

// Integer scaling: for example, 183 x 66 units gives 274 x 115 pixels.
QSize fromDialogUnits(int width, int height) { return QSize(width * 3 / 2, height * 7 / 4); }

void focusAfterOpening(QWidget* box)
{
    // The QPointer, together with the box as the timer's context, keeps the call from touching a
    // box destroyed within the delay.
    QPointer<QWidget> target(box);
    QTimer::singleShot(kFocusDelayMs, box, [target] {
        if (target)
            target->setFocus(Qt::OtherFocusReason);
    });
}

QDialogButtonBox* addDialogButtons(QDialog* dialog, QBoxLayout* layout, const QString& okText, const QString& cancelText)
{
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = buttons->addButton(okText, QDialogButtonBox::AcceptRole);
    // The names 1 and 2 serve as the buttons' control ids, just as withControlId names other
    // controls.
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    if (!cancelText.isEmpty())
        buttons->addButton(cancelText, QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("2"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return buttons;
}

QFont dialogFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(9);
    return font;
}

CCommSkinDialog::CCommSkinDialog(int templateId, QSize dialogUnits, int captionBitmapId, QPoint captionAt, QWidget* parent)
    : CDibDialog(templateId, parent)
    , captionAt_(captionAt)
    , drag_(this)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setObjectName(QString::number(templateId));
    setFont(dialogFont());
    SetBackground(comm_pictures::kDialogBackground, Stretch);
    if (captionBitmapId)
        setCaptionBitmap(captionBitmapId);
    setFixedSize(fromDialogUnits(dialogUnits.width(), dialogUnits.height()));
}

void CCommSkinDialog::setCaptionBitmap(int bitmapId)
{
    caption_.LoadFromResource(bitmapId);
    captionPixmap_ = skin::keyedPixmap(caption_.Image());
    update();
}

// The caption counts as at least 19 pixels high. For example, a caption at y 5 that is 12 high
// gives 5 + 19 + 8 = 32.
int CCommSkinDialog::captionBottom() const { return captionAt_.y() + std::max(caption_.Height(), 19) + kCaptionGap; }

void CCommSkinDialog::paintEvent(QPaintEvent* event)
{
    CDibDialog::paintEvent(event);
    if (captionPixmap_.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(captionAt_, captionPixmap_);
}

void CCommSkinDialog::mousePressEvent(QMouseEvent* event)
{
    // When drag_ takes the press, handling ends here; otherwise CDibDialog handles it.
    if (!drag_.press(event))
        CDibDialog::mousePressEvent(event);
}

void CCommSkinDialog::mouseMoveEvent(QMouseEvent* event)
{
    if (!drag_.move(event))
        CDibDialog::mouseMoveEvent(event);
}

void CCommSkinDialog::mouseReleaseEvent(QMouseEvent* event)
{
    drag_.release();
    CDibDialog::mouseReleaseEvent(event);
}

void CCommSkinDialog::showEvent(QShowEvent* event)
{
    CDibDialog::showEvent(event);
    // std::exchange makes only the first show centre the dialog, so a later show keeps the place
    // the user dragged it to.
    if (!std::exchange(centred_, true))
        CenterWindowOnScreen(this);
}

CCommPlainDialog::CCommPlainDialog(const QString& caption, QSize dialogUnits, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(caption);
    setFont(dialogFont());
    resize(fromDialogUnits(dialogUnits.width(), dialogUnits.height()));
}

void CCommPlainDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!std::exchange(centred_, true))
        CenterWindowOnScreen(this);
}

} // namespace kvo::comm
