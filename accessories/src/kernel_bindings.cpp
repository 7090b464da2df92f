/*
 * Binds the accessories' ports to the client and server kernels' C functions, and the file chooser
 * to Qt's file dialogs. Each port and the chooser is one function-local static, built on first use
 * and shared by reference by every caller. Filters given in the pipe-separated form are translated
 * to Qt's form for every dialog. saveFileLater opens a non-modal Save dialog that frees itself
 * when closed and reports the choice through a callback.
 */
#include "acsry_ports.h"
#include "kvo/prompter.h"

#include "kvoCKernel.h"
#include "kvoSKernel.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include <cstring>

namespace kvo::acsry {
namespace {

class ServerKernel : public AcsryServerPort {
public:
    int exchange(const ServerFrame& request, ServerFrame& reply) override
    {
        return BvSKernel_ExchangeInfoWithServer(&request, &reply, 0);
    }
    int takeSegment(ServerFrame& frame) override { return BvSKernel_GetRcvAcsrySegment(&frame); }
    void setManagerWindow(KvoHWnd window) override { BvSKernel_SetAcsryMngrhWnd(window); }
};

class PeerKernel : public AcsryPeerPort {
public:
    int maxRemoteClientCount() override { return BvCKernel_GetMaxRemoteClientCount(); }
    void setManagerWindow(KvoHWnd window) override { BvCKernel_SetAcsryMngrhWnd(window); }
    std::string ownUserId() override
    {
        char id[64] = {};
        // The buffer is zeroed first, and strnlen bounds the id even when the kernel fills all 64
        // bytes.
        BvCKernel_GetRemoteClientUserID(9, id);
        return std::string(id, strnlen(id, sizeof id));
    }
    bool isMessageRejectUser(const std::string& userId) override
    {
        return BvCKernel_IsMessageRejectUser(userId.c_str()) != 0;
    }
    int sendFile(int slot, const char* path, int mode) override { return BvCKernel_SendFile(slot, path, mode); }
    void sendFileCancel(int slot) override { BvCKernel_SendFileCancel(slot); }
    void rcvFileCancel(int slot) override { BvCKernel_RcvFileCancel(slot); }
    void sendProgress(int slot, int* percent, int* size) override { BvCKernel_GetSndFileProgress(slot, percent, size); }
    void receiveProgress(int slot, int* percent, int* size) override
    {
        BvCKernel_GetRcvFileProgress(slot, percent, size);
    }
    void receiveFileName(int slot, char* sender, char* name) override { BvCKernel_GetRcvFileName(slot, sender, name); }
    void setReceiveFolder(const char* folder) override { BvCKernel_SetRcvFileSaveDir(folder); }
};

// "Name(*.x)|*.x|Other(*.*)|*.*||" becomes Qt's "Name (*.x);;Other (*.*)".
QString qtFilter(const std::string& filter)
{
    // Example: "All Files(*.*)|*.*||" splits into "All Files(*.*)", "*.*", "", "" and gives "All
    // Files(*.*) (*.*)". The empty trailing pair is skipped, and an unpaired last part is dropped
    // by i + 1 < size.
    const QStringList parts = QString::fromStdString(filter).split(u'|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        if (!parts[i].isEmpty())
            out << parts[i] + QStringLiteral(" (") + parts[i + 1] + u')';
    return out.join(QStringLiteral(";;"));
}

class DialogChooser : public FileChooser {
public:
    std::optional<std::string> openFile(QWidget* parent, const std::string& title, const std::string& filter,
                                        const std::string& startFolder) override
    {
        const QString path = QFileDialog::getOpenFileName(parent, QString::fromStdString(title),
                                                          QString::fromStdString(startFolder), qtFilter(filter));
        // getOpenFileName returns an empty string when cancelled, and that becomes nullopt.
        if (path.isEmpty())
            return std::nullopt;
        return path.toStdString();
    }
    std::optional<std::string> saveFile(QWidget* parent, const std::string& title, const std::string& suggestedPath,
                                        const std::string& filter) override
    {
        const QString path = QFileDialog::getSaveFileName(parent, QString::fromStdString(title),
                                                          QString::fromStdString(suggestedPath), qtFilter(filter));
        if (path.isEmpty())
            return std::nullopt;
        return path.toStdString();
    }
};

} // namespace

void FileChooser::saveFileLater(QWidget* parent, const std::string& title, const std::string& suggestedPath,
                                const std::string& filter, std::function<void(std::optional<std::string>)> chosen)
{
    auto* dialog = new QFileDialog(parent, QString::fromStdString(title), QString::fromStdString(suggestedPath),
                                   qtFilter(filter));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // The dialog deletes itself after closing, so the pointer captured below is used only inside
    // the finished handler, while the dialog still exists.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Selecting the suggested path fills its file name into the dialog.
    dialog->selectFile(QString::fromStdString(suggestedPath));
    dialog->setWindowModality(Qt::NonModal);
    // The callback is moved into the handler and called once per finish: with nullopt when the
    // dialog is rejected or gives no file, otherwise with the first selected file.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, chosen = std::move(chosen)](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result != QDialog::Accepted || files.isEmpty() || files.front().isEmpty())
            chosen(std::nullopt);
        else
            chosen(files.front().toStdString());
    });
    // A peer's transfer opened it: the user's own Save As, open meanwhile, must not block it.
    kvo::keepAnswerableBesideModals(dialog);
    dialog->show();
}

AcsryServerPort& serverKernelPort()
{
    // Built on the first call and returned by reference to every caller for the rest of the
    // program.
    static ServerKernel port;
    return port;
}

AcsryPeerPort& peerKernelPort()
{
    static PeerKernel port;
    return port;
}

FileChooser& dialogFileChooser()
{
    static DialogChooser chooser;
    return chooser;
}

} // namespace kvo::acsry
