#pragma once
// The text sent to an inviter while invitations are refused: one of four offered, or the
// user's own.
#include "comm_core.h"
#include "dialogs/comm_skin_dialog.h"

class QComboBox;

namespace kvo::comm {

class CRefuseMessageDlg : public CCommPlainDialog {
public:
    static constexpr int IDD = 16070;
    static constexpr int IDC_MESSAGE = 16148;

    explicit CRefuseMessageDlg(CommCore& core, QWidget* parent = nullptr);
    QComboBox* messageBox() const { return message_; }

    void accept() override;

private:
    CommCore& core_;
    QComboBox* message_;
};

} // namespace kvo::comm
