#pragma once
// Making a room (create mode) or changing the name, member limit and password of one (update
// mode). The dialog sends the request itself and ends with OK only once the server agreed.
#include "comm_core.h"
#include "dialogs/comm_skin_dialog.h"
#include "operations/entry_checks.h"

class QCheckBox;
class QLineEdit;

namespace kvo::comm {

class CRoomEditDlg : public CCommSkinDialog {
public:
    static constexpr int IDD = 16004;
    static constexpr int IDC_NAME = 16036;
    static constexpr int IDC_MAX_USERS = 16037;
    static constexpr int IDC_SECRET = 16041;
    static constexpr int IDC_PASSWORD = 16039;
    static constexpr int IDC_VERIFY = 16040;

    // Create mode.
    explicit CRoomEditDlg(CommCore& core, QWidget* parent = nullptr);
    // Update mode, filled from the request.
    CRoomEditDlg(CommCore& core, const RoomEditRequest& request, QWidget* parent = nullptr);

    bool updateMode() const { return update_; }
    const RoomEditRequest& request() const { return request_; }
    RoomEntries entries() const;

    void accept() override;

private:
    void build();
    void secretChanged();

    CommCore& core_;
    bool update_ = false;
    RoomEditRequest request_;
    QLineEdit* name_;
    QLineEdit* maxUsers_;
    QCheckBox* secret_;
    QLineEdit* password_;
    QLineEdit* verify_;
};

} // namespace kvo::comm
