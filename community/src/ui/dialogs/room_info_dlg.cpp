/*
 * Shows a room record in three read-only boxes: its name, its user count as "current / max", and
 * its kind translated by kindName. Nothing here is sent or changed.
 */
#include "dialogs/room_info_dlg.h"

#include "comm_pictures.h"
#include "kvo/reply_field_list.h"
#include "ui_text.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kvo::comm {

QString CRoomInfoDlg::kindName(const std::string& kind)
{
    static const char* const kNames[] = {"Secret Room", "System Public Room", "Public Room", "Deleted Room",
                                         "Member Room"};
    // The kind must be a single digit from '0' to '4', used as an index into kNames: "2" gives
    // "Public Room", while "", "5" or "12" give an empty name.
    if (kind.size() != 1 || kind[0] < '0' || kind[0] > '4')
        return {};
    return QString::fromLatin1(kNames[kind[0] - '0']);
}

CRoomInfoDlg::CRoomInfoDlg(const RoomRecord& room, QWidget* parent)
    : CCommSkinDialog(IDD, QSize(169, 83), comm_pictures::kRoomInfoCaption, QPoint(10, 5), parent)
{
    auto* name = withControlId(new QLineEdit(fromAnsiText(room.name), this), IDC_NAME);
    // Both counts pass through ReadNumber; values 3 and 10 show as "3 / 10".
    auto* users = withControlId(new QLineEdit(QStringLiteral("%1 / %2")
                                                  .arg(CReplyFieldList::ReadNumber(room.currentUsers))
                                                  .arg(CReplyFieldList::ReadNumber(room.maxUsers)),
                                              this),
                                IDC_USERS);
    auto* type = withControlId(new QLineEdit(kindName(room.kind), this), IDC_TYPE);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, captionBottom(), 12, 10);
    auto* form = new QFormLayout;
    form->setVerticalSpacing(4);
    for (QLineEdit* box : {name, users, type}) {
        box->setReadOnly(true);
        // Cursor at 0 so a long text shows its beginning.
        box->setCursorPosition(0);
    }
    form->addRow(QStringLiteral("Name "), name);
    form->addRow(QStringLiteral("Users"), users);
    form->addRow(QStringLiteral("Type"), type);
    root->addLayout(form);
    root->addStretch();
    // The second button text is empty, with OK as the first.
    addDialogButtons(this, root, QStringLiteral("OK"), QString());
}

} // namespace kvo::comm
