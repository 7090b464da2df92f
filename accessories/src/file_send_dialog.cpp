/*
 * A small dialog in which the user picks a file for one slot. Send hands the path and base name to
 * the manager and posts it the start message. Cancel posts WM_HUB_FILE_TRANSFER_BUSY to the hub.
 * Both close the dialog and schedule its deletion, and the destructor tells the manager it is
 * gone. The done override routes Enter and Escape through the same two paths.
 */
#include "file_send_dialog.h"

#include "acsry_mngr_wnd.h"
#include "kvo/path_splitter.h"
#include "kvo/window.h"
#include "kvo/window_helpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvo::acsry {

FileSendDialog::FileSendDialog(CAcsryMngrWnd& manager, AcsryModule& module, int slot)
    : manager_(manager), module_(module), slot_(slot)
{
    setWindowTitle("File Transfer");
    setFont(QFont("Arial", 9));
    auto* label = new QLabel("File Name", this);
    fileEdit_ = new QLineEdit(this);
    fileEdit_->setObjectName("fileName");
    fileEdit_->setReadOnly(true);
    auto* select = new QPushButton("Select", this);
    select->setObjectName("select");
    auto* send = new QPushButton("Send", this);
    send->setObjectName("send");
    send->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("cancel");
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(fileEdit_, 1);
    row->addWidget(select);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(send);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
    resize(420, 100);
    CenterWindowOnScreen(this);
    connect(select, &QPushButton::clicked, this, [this] { onSelect(); });
    connect(send, &QPushButton::clicked, this, [this] { onSend(); });
    connect(cancel, &QPushButton::clicked, this, [this] { onCancel(); });
}

// Runs however the dialog closed, so the manager always hears that this dialog is going.
FileSendDialog::~FileSendDialog() { manager_.forget(this); }

void FileSendDialog::onSelect()
{
    if (!module_.chooser)
        return;
    // No chooser, or a cancelled choice, leaves the earlier path and the shown text as they were.
    const auto chosen = module_.chooser->openFile(this, "Open File...", "All Files(*.*)|*.*||", DesktopFolder());
    if (!chosen)
        return;
    path_ = *chosen;
    // The base name is kept beside the full path, and both go to the manager on Send.
    fileName_ = std::string(baseName(path_));
    fileEdit_->setText(QString::fromStdString(path_));
}

void FileSendDialog::onSend()
{
    if (path_.empty())
        return;
    manager_.takeSend(slot_, path_, fileName_);
    kvo::postMessage(manager_.hwnd(), WM_ACSRYMNGR_START_SEND_FILE, 0, 0);
    // closing_ makes any later call to done close plainly instead of running onSend or onCancel a
    // second time.
    closing_ = true;
    QDialog::done(QDialog::Accepted);
    deleteLater();
}

void FileSendDialog::onCancel()
{
    module_.postToHub(WM_HUB_FILE_TRANSFER_BUSY, 0);
    closing_ = true;
    QDialog::done(QDialog::Rejected);
    deleteLater();
}

void FileSendDialog::done(int result)
{
    // Enter sends, Escape cancels, as the buttons do.
    if (closing_)
        return QDialog::done(result);
    // Any result other than Accepted, such as Escape's Rejected, is treated as Cancel.
    if (result == QDialog::Accepted)
        onSend();
    else
        onCancel();
}

} // namespace kvo::acsry
