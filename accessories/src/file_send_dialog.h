#pragma once
// The "File Transfer" dialog: the user picks a file to send to the peer of one slot.
// Owner: the user-interface thread; made and owned by the manager window.
#include "acsry_module.h"

#include <QDialog>

#include <string>

class QLineEdit;

namespace kvo::acsry {

class CAcsryMngrWnd;

class FileSendDialog : public QDialog {
public:
    FileSendDialog(CAcsryMngrWnd& manager, AcsryModule& module, int slot);
    ~FileSendDialog() override;

    void onSelect();
    // Hands the choice to the manager, which starts the send; nothing without a path.
    void onSend();
    void onCancel();
    int slot() const { return slot_; }
    const std::string& path() const { return path_; }

protected:
    void done(int result) override;

private:
    CAcsryMngrWnd& manager_;
    AcsryModule& module_;
    int slot_;
    std::string path_, fileName_;
    QLineEdit* fileEdit_ = nullptr;
    bool closing_ = false;
};

} // namespace kvo::acsry
