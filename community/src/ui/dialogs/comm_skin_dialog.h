#pragma once
// The base of the community's skinned dialogs: no caption bar, the dialog background stretched
// over the window with a caption picture on it, moved by a press anywhere on its free area,
// centred on the screen when it opens. Sizes are given in dialog units of the 9-point font the
// dialogs are laid out for.
#include "kvo/skin/dib_dialog.h"
#include "kvo/skin/skin_bitmap.h"
#include "kvo/window_drag.h"

#include <QPixmap>

class QBoxLayout;
class QDialogButtonBox;

namespace kvo::comm {

// Pixels of a size in dialog units.
QSize fromDialogUnits(int width, int height);
// Puts the focus into a box once the dialog has settled, as the dialogs' focus timer does.
void focusAfterOpening(QWidget* box);
// The community's dialog font.
QFont dialogFont();

// OK (id 1) and, when cancelText is not empty, Cancel (id 2) at the end of layout; they end
// the dialog through accept and reject.
QDialogButtonBox* addDialogButtons(QDialog* dialog, QBoxLayout* layout, const QString& okText = QStringLiteral("OK"),
                                   const QString& cancelText = QStringLiteral("Cancel"));

// Controls are found by their control id, which becomes their object name.
template <class Widget>
Widget* withControlId(Widget* widget, int controlId)
{
    widget->setObjectName(QString::number(controlId));
    return widget;
}

class CCommSkinDialog : public CDibDialog {
public:
    // captionBitmapId 0: no caption picture.
    CCommSkinDialog(int templateId, QSize dialogUnits, int captionBitmapId, QPoint captionAt, QWidget* parent);

protected:
    void setCaptionBitmap(int bitmapId);
    // Space above the controls, below the caption picture.
    int captionBottom() const;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    CSkinBitmap caption_;
    QPixmap captionPixmap_;
    QPoint captionAt_;
    WindowDrag drag_;
    bool centred_ = false;
};

// The community's small dialogs: a plain dialog with a caption bar, centred when it opens.
class CCommPlainDialog : public QDialog {
public:
    CCommPlainDialog(const QString& caption, QSize dialogUnits, QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool centred_ = false;
};

} // namespace kvo::comm
