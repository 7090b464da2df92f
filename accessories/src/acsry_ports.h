#pragma once
// What the accessories reach outside themselves, as narrow interfaces: the server kernel (its
// exchange and push queue), the peer kernel (identity, message refusal, file transfer), and the
// file choosers. The library binds them to the kernels' exports and to Qt's file dialogs; tests
// and drivers put fakes in their place. Called on the user-interface thread.
#include "kvo/server_frame.h"
#include "kvo/window_handle.h"

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace kvo::acsry {

class AcsryServerPort {
public:
    virtual ~AcsryServerPort() = default;
    // Sends the request and waits for its reply; non-zero when a reply came.
    virtual int exchange(const ServerFrame& request, ServerFrame& reply) = 0;
    // The oldest queued push; 0 when none.
    virtual int takeSegment(ServerFrame& frame) = 0;
    virtual void setManagerWindow(KvoHWnd window) = 0;
};

class AcsryPeerPort {
public:
    virtual ~AcsryPeerPort() = default;
    virtual int maxRemoteClientCount() = 0;
    virtual void setManagerWindow(KvoHWnd window) = 0;
    // The user's own id (slot 9).
    virtual std::string ownUserId() = 0;
    virtual bool isMessageRejectUser(const std::string& userId) = 0;
    // path: a zero-filled 512-byte copy.
    virtual int sendFile(int slot, const char* path, int mode) = 0;
    virtual void sendFileCancel(int slot) = 0;
    virtual void rcvFileCancel(int slot) = 0;
    virtual void sendProgress(int slot, int* percent, int* size) = 0;
    virtual void receiveProgress(int slot, int* percent, int* size) = 0;
    // sender: 128 bytes, name: 512 bytes.
    virtual void receiveFileName(int slot, char* sender, char* name) = 0;
    // folder: a zero-padded 1024-byte path.
    virtual void setReceiveFolder(const char* folder) = 0;
};

// The open-file and save-file dialogs. Each returns the chosen full path, or nothing when the
// user cancelled.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    virtual std::optional<std::string> openFile(QWidget* parent, const std::string& title, const std::string& filter,
                                                const std::string& startFolder) = 0;
    virtual std::optional<std::string> saveFile(QWidget* parent, const std::string& title,
                                                const std::string& suggestedPath, const std::string& filter) = 0;
    // The save dialog without a loop of its own, for what a peer causes (a file that arrived):
    // chosen runs later with the path, or nothing when the user cancelled. This one shows Qt's
    // save dialog beside whatever is open and returns at once; it never calls saveFile, whose
    // dialog runs a loop. A chooser that answers from a script answers here as it likes.
    virtual void saveFileLater(QWidget* parent, const std::string& title, const std::string& suggestedPath,
                               const std::string& filter, std::function<void(std::optional<std::string>)> chosen);
};

// The kernels' exports and Qt's dialogs.
AcsryServerPort& serverKernelPort();
AcsryPeerPort& peerKernelPort();
FileChooser& dialogFileChooser();

} // namespace kvo::acsry
