/*
 * Shows one file transfer's progress and lets the user stop it. The manager feeds in the file
 * line, message lines and percentages, and each message or percent change is also reported to the
 * module's observer. Cancel, Escape or closing the window ask the peer to cancel the transfer's
 * send or receive slot, then delete the dialog later. Its destructor then tells the hub and the
 * manager that it is gone.
 */
#include "transfer_progress_dialog.h"

#include "acsry_mngr_wnd.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvo::acsry {

TransferProgressDialog::TransferProgressDialog(CAcsryMngrWnd& manager, AcsryModule& module, Direction direction)
    : manager_(manager), module_(module), direction_(direction)
{
    setWindowTitle("Sending...");
    setFont(QFont("Arial", 9));
    fileLine_ = new QLabel(this);
    fileLine_->setObjectName("fileLine");
    bar_ = new QProgressBar(this);
    bar_->setObjectName("bar");
    // Percentages are kept in 0..100, the same range setProgress clamps to.
    bar_->setRange(0, 100);
    bar_->setValue(0);
    messageLine_ = new QLabel(this);
    messageLine_->setObjectName("messageLine");
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("cancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fileLine_);
    layout->addWidget(bar_);
    layout->addWidget(messageLine_);
    layout->addLayout(buttons);
    resize(360, 130);
    connect(cancel, &QPushButton::clicked, this, [this] { onCancel(); });
}

TransferProgressDialog::~TransferProgressDialog()
{
    // This runs on every destruction, including the deferred one from onCancel, so the hub hears
    // the transfer is no longer busy however the dialog ends.
    module_.postToHub(WM_HUB_FILE_TRANSFER_BUSY, 0);
    manager_.forget(this);
}

void TransferProgressDialog::setFileLine(const std::string& line) { fileLine_->setText(QString::fromStdString(line)); }

void TransferProgressDialog::setMessageLine(const std::string& line)
{
    messageLine_->setText(QString::fromStdString(line));
    // The bar is unchanged by this call, so the observer gets its current percent with the new
    // line.
    module_.observe("progress-line", bar_->value(), line);
}

void TransferProgressDialog::setProgress(int percent, const std::string& line)
{
    // Out-of-range values are pinned before showing and reporting: 130 becomes 100 and -5 becomes
    // 0.
    bar_->setValue(std::clamp(percent, 0, 100));
    messageLine_->setText(QString::fromStdString(line));
    module_.observe(direction_ == Sending ? "send-progress" : "receive-progress", bar_->value(), line);
}

int TransferProgressDialog::percent() const { return bar_->value(); }
QString TransferProgressDialog::fileLine() const { return fileLine_->text(); }
QString TransferProgressDialog::messageLine() const { return messageLine_->text(); }

void TransferProgressDialog::onCancel()
{
    // Without a peer port the dialog still closes, with nothing cancelled.
    if (module_.peer) {
        if (direction_ == Sending)
            module_.peer->sendFileCancel(manager_.sendSlot());
        else
            module_.peer->rcvFileCancel(manager_.receiveSlot());
    }
    hide();
    // Deletion is deferred because this can run inside the dialog's own button handler.
    deleteLater();
}

void TransferProgressDialog::keyPressEvent(QKeyEvent* event)
{
    // Enter does nothing here; Escape cancels like the button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return;
    // Escape reaches QDialog, which calls reject(), which this class routes to onCancel.
    QDialog::keyPressEvent(event);
}

// Closing the window also goes through reject, so it cancels the transfer as well.
void TransferProgressDialog::reject() { onCancel(); }

} // namespace kvo::acsry
