#pragma once
// A room's name, occupancy and kind, read-only.
#include "comm_records.h"
#include "dialogs/comm_skin_dialog.h"

class QLineEdit;

namespace kvo::comm {

class CRoomInfoDlg : public CCommSkinDialog {
public:
    static constexpr int IDD = 16006;
    static constexpr int IDC_NAME = 16036;
    static constexpr int IDC_USERS = 16037;
    static constexpr int IDC_TYPE = 16038;

    explicit CRoomInfoDlg(const RoomRecord& room, QWidget* parent = nullptr);

    // The name of a room kind as the dialog shows it; empty for a kind it does not know.
    static QString kindName(const std::string& kind);
};

} // namespace kvo::comm
