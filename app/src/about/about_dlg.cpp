/*
 * Builds and runs the about box: the application's window icon at 32 by 32, or the style's
 * standard computer icon when the application has none, beside "kavuno Version" and
 * kProductVersion, with one OK button that accepts the dialog. OnAppAbout creates the box on the
 * stack and runs it with exec, so the call returns only after the user closes it, and the box is
 * destroyed on return.
 */
#include "about/about_dlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace kvo::app {

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle("About kavuno");
    auto* icon = new QLabel(this);
    icon->setObjectName("icon");
    const QIcon programIcon = QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon)
                                                                  : QApplication::windowIcon();
    icon->setPixmap(programIcon.pixmap(32, 32));
    auto* text = new QLabel(QString("kavuno Version %1").arg(kProductVersion), this);
    text->setObjectName("product");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addWidget(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
}

void OnAppAbout(QWidget* parent)
{
    CAboutDlg box(parent);
    box.exec();
}

} // namespace kvo::app
