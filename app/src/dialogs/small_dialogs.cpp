/*
 * Implements small modal dialogs for the greeting text, a manual server address, network options
 * and the maximum view layout. Each uses okCancel, so OK runs the overridden accept, which copies
 * widget values out, and Cancel leaves stored values untouched. The view type dialog paints its
 * own preview picture from the skin folder over a hidden label kept only for its geometry.
 */
#include "small_dialogs.h"

#include "app_pictures.h"

#include "kvo/program_path.h"
#include "kvo/skin/picture_file.h"
#include "kvo/skin/skin_resources.h"
#include "kvo/window_helpers.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QDialogButtonBox* okCancel(QDialog* dialog)
{
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

} // namespace

CGreetingDlg::CGreetingDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Set Room Entrance Message"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("This entrance message will be shown to all of the participants \n"
                                                "in the room you just enter automatically."),
                                 this));
    edit_ = new QPlainTextEdit(this);
    edit_->setObjectName(QStringLiteral("1013"));
    edit_->setFixedHeight(70);
    // The field takes no more than its limit, typed or pasted.
    connect(edit_, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = edit_->toPlainText();
        if (text.size() <= kMaxGreeting)
            return;
        QSignalBlocker block(edit_);
        edit_->setPlainText(text.left(kMaxGreeting));
        edit_->moveCursor(QTextCursor::End);
    });
    layout->addWidget(edit_);
    layout->addWidget(okCancel(this));
}

int CGreetingDlg::exec()
{
    // Each run starts from the public greetingText, which accept writes back; a cancelled run
    // leaves it unchanged.
    edit_->setPlainText(greetingText);
    adjustSize();
    CenterWindowOnScreen(this);
    return QDialog::exec();
}

void CGreetingDlg::accept()
{
    greetingText = edit_->toPlainText();
    QDialog::accept();
}

CServerAddressDlg::CServerAddressDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Manual"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("IP Address"), this));
    edit_ = new QLineEdit(this);
    edit_->setMaxLength(kMaxAddress);
    layout->addWidget(edit_);
    layout->addWidget(okCancel(this));
}

void CServerAddressDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (QWidget* owner = parentWidget()) {
        const QRect frame = owner->window()->frameGeometry();
        // Centers on the owner's top-level frame rather than on the screen.
        move(frame.center() - rect().center());
    }
    // Focus is set 100 ms after the show. Capturing the edit and using it as the context object
    // drops the call if the edit is destroyed first.
    QTimer::singleShot(100, edit_, [edit = edit_] { edit->setFocus(); });
}

void CServerAddressDlg::accept()
{
    addressText_ = edit_->text();
    QDialog::accept();
}

CNetworkDlg::CNetworkDlg(int32_t* wirelessLan, int32_t* firewall, QWidget* parent)
    : QDialog(parent), wirelessLan_(wirelessLan), firewallField_(firewall)
{
    setWindowTitle(QStringLiteral("Network"));
    auto* layout = new QVBoxLayout(this);
    wireless_ = new QCheckBox(QStringLiteral("Support Wireless LAN"), this);
    firewall_ = new QCheckBox(QStringLiteral("Support Firewall Partially"), this);
    // The caller's fields are read as flags: any nonzero value checks the box.
    wireless_->setChecked(*wirelessLan_ != 0);
    firewall_->setChecked(*firewallField_ != 0);
    layout->addWidget(wireless_);
    layout->addWidget(firewall_);
    layout->addWidget(okCancel(this));
}

void CNetworkDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    CenterWindowOnScreen(this);
}

// Writes both flags back as exactly 1 or 0, and only on OK, so the pointed-to fields must still
// exist when the dialog is accepted.
void CNetworkDlg::accept()
{
    *wirelessLan_ = wireless_->isChecked() ? 1 : 0;
    *firewallField_ = firewall_->isChecked() ? 1 : 0;
    QDialog::accept();
}

CViewTypeDlg::CViewTypeDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Set Max View Type"));
    auto* grid = new QGridLayout(this);
    auto* picture = new QLabel(this);
    picture->setPixmap(kvo::skin::keyedPixmap(kvo::skin::loadBitmapResource(app_pictures::kViewTypePicture)));
    grid->addWidget(picture, 0, 0, Qt::AlignTop);
    auto* radios = new QVBoxLayout;
    static const char* const kNames[5] = {"2Views", "3Views", "6Views", "9Views", "10Views"};
    for (int i = 0; i < 5; ++i) {
        auto* radio = new QRadioButton(QString::fromLatin1(kNames[i]), this);
        // The radios carry object names 1211 to 1215 for indices 0 to 4. A click stores that index
        // in layout_ and repaints the preview.
        radio->setObjectName(QString::number(1211 + i));
        connect(radio, &QRadioButton::clicked, this, [this, i] {
            layout_ = i;
            update();
        });
        radios_[static_cast<std::size_t>(i)] = radio;
        radios->addWidget(radio);
    }
    grid->addLayout(radios, 1, 0);
    preview_ = new QLabel(this);
    preview_->setObjectName(QStringLiteral("1027"));
    preview_->setFixedSize(170, 130);
    // The label stays hidden because paintEvent only reads its geometry; the spacer reserves its
    // 170 x 130 cell.
    preview_->setVisible(false);
    grid->addItem(new QSpacerItem(170, 130), 0, 1, 2, 1);
    auto* buttons = okCancel(this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    cancel_ = buttons->button(QDialogButtonBox::Cancel);
    grid->addWidget(buttons, 2, 0, 1, 2);
}

QString CViewTypeDlg::PreviewPath(int layout)
{
    // Layout indices are zero-based and file numbers one-based, so layout 0 fills the format with
    // 1.
    return QString::fromStdString(GetProgramPath(FOLDER_SKIN)) +
           QString::fromLatin1(app_pictures::kPreviewSkinFormat).arg(layout + 1);
}

void CViewTypeDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    CenterWindowOnScreen(this);
    if (layout_ >= 0 && layout_ <= 4)
        radios_[static_cast<std::size_t>(layout_)]->setChecked(true);
    // In view-only mode the choice is shown but cannot change: radios are disabled, OK is hidden
    // and Cancel becomes Close.
    if (viewOnly_) {
        for (QRadioButton* radio : radios_)
            radio->setEnabled(false);
        ok_->hide();
        cancel_->setText(QStringLiteral("Close"));
    }
    // The preview frame is the right-hand cell.
    preview_->setGeometry(width() - 170 - 12, 12, 170, 130);
}

void CViewTypeDlg::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    // Nothing is drawn for an index outside 0 to 4 or when the picture cannot be loaded.
    if (layout_ < 0 || layout_ > 4)
        return;
    QImage picture;
    if (!LoadPictureFile(PreviewPath(layout_), &picture))
        return;
    const QRect frame = preview_->geometry();
    // Centers the picture in the frame: 150 x 100 in 170 x 130 gives offsets 10 and 15. A larger
    // picture gets offset 0 and starts at the frame's corner.
    const int x = std::max(0, (frame.width() - picture.width()) / 2);
    const int y = std::max(0, (frame.height() - picture.height()) / 2);
    QPainter painter(this);
    painter.drawImage(frame.left() + x, frame.top() + y, picture);
}
