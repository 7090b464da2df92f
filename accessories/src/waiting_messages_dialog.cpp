/*
 * Mirrors the manager's queue of waiting messages row for row. The manager calls appended,
 * droppedOldest and removed as its queue changes, so a row here is the queue index that onOpen
 * hands to OpenWaitingMessage.
 */
#include "waiting_messages_dialog.h"

#include "acsry_mngr_wnd.h"
#include "kvo/text_codec.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvo::acsry {

WaitingMessagesDialog::WaitingMessagesDialog(CAcsryMngrWnd& manager) : manager_(manager)
{
    setWindowTitle("Waiting Messages");
    list_ = new QListWidget(this);
    list_->setObjectName("waiting");
    dropped_ = new QLabel(this);
    dropped_->setObjectName("dropped");
    // Stays hidden until the first drop, so droppedLine reads empty until then.
    dropped_->hide();
    full_ = new QLabel("Close a message window to open the next message.", this);
    full_->setObjectName("full");
    full_->hide();
    open_ = new QPushButton("Open", this);
    open_->setObjectName("open");
    auto* close = new QPushButton("Close", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(open_);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(dropped_);
    layout->addWidget(full_);
    layout->addLayout(buttons);
    resize(320, 260);
    connect(open_, &QPushButton::clicked, this, [this] { onOpen(); });
    connect(list_, &QListWidget::itemActivated, this, [this] { onOpen(); });
    // Close only hides the dialog; the manager keeps it and destroys it later.
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
}

void WaitingMessagesDialog::appended(const PushedMessage& message)
{
    list_->addItem(QString::fromStdString("[" + kvo::fromAnsi(message.sender) + "]  " + kvo::fromAnsi(message.date)));
    // The first message to arrive becomes the selection, so Open works without a click.
    if (!list_->currentItem())
        list_->setCurrentRow(0);
}

void WaitingMessagesDialog::droppedOldest(std::size_t droppedSoFar)
{
    // takeItem gives up ownership, so the row must be deleted; removing row 0 keeps the rows
    // aligned with a queue that lost its oldest entry.
    delete list_->takeItem(0);
    dropped_->setText(QString("%1 older messages were dropped: too many were waiting.").arg(droppedSoFar));
    dropped_->show();
}

void WaitingMessagesDialog::removed(int row) { delete list_->takeItem(row); }

void WaitingMessagesDialog::setCanOpen(bool canOpen)
{
    open_->setEnabled(canOpen);
    full_->setVisible(!canOpen);
}

QString WaitingMessagesDialog::droppedLine() const { return dropped_->isHidden() ? QString() : dropped_->text(); }

void WaitingMessagesDialog::onOpen()
{
    const int row = list_->currentRow();
    // With nothing selected the row is -1, and the oldest message, index 0, is opened.
    manager_.OpenWaitingMessage(row < 0 ? 0 : std::size_t(row));
}

} // namespace kvo::acsry
