/*
 * Implements PanelDialogs by building each dialog on the stack and running it modally with exec().
 * Its outcome becomes an optional when the user may cancel, a bool for acceptance, or nothing.
 * Dialogs that work on the community get core_, and those that also take photos get camera_. Both
 * references are held, not owned, so the core and the camera must outlive this object.
 */
#include "widget_dialogs.h"

#include "dialogs/add_friend_dlg.h"
#include "dialogs/change_password_dlg.h"
#include "dialogs/friend_sound_dlg.h"
#include "dialogs/own_info_dlg.h"
#include "dialogs/refuse_message_dlg.h"
#include "dialogs/register_dlg.h"
#include "dialogs/room_edit_dlg.h"
#include "dialogs/room_info_dlg.h"
#include "dialogs/room_password_dlg.h"
#include "dialogs/search_user_dlg.h"
#include "dialogs/user_info_dlg.h"
#include "kvo/program_path.h"

namespace kvo::comm {

WidgetDialogs::WidgetDialogs(CommCore& core, PhotoCamera& camera) : core_(core), camera_(camera) {}

std::optional<std::string> WidgetDialogs::roomPassword()
{
    CRoomPasswordDlg dialog;
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Reached only on acceptance, so a cancelled dialog never hands back a password.
    return dialog.password();
}

std::optional<FriendEntry> WidgetDialogs::addFriend(std::string_view initialUserId)
{
    CAddFriendDlg dialog{std::string(initialUserId)};
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The friend entry is assembled from the dialog's userId and comment fields after it closes.
    return FriendEntry{dialog.userId, dialog.comment};
}

bool WidgetDialogs::editRoom(const RoomEditRequest& request)
{
    CRoomEditDlg dialog(core_, request);
    return dialog.exec() == QDialog::Accepted;
}

// Returns 1 only when the dialog was accepted and its registerResult is kRegistered. A cancel or
// any other result gives 0.
int WidgetDialogs::registration(std::string_view serverAddress)
{
    CRegisterDlg dialog(core_, camera_);
    dialog.guestServerAddress = serverAddress;
    const bool accepted = dialog.exec() == QDialog::Accepted;
    return accepted && dialog.registerResult == kRegistered ? 1 : 0;
}

void WidgetDialogs::changePassword()
{
    CChangePasswordDlg dialog(core_);
    dialog.exec();
}

bool WidgetDialogs::userInfo(std::string_view userId)
{
    CUserInfoDlg dialog(core_, camera_, std::string(userId));
    // When Load fails, the dialog is never shown and false comes back, the same as when no update
    // was requested.
    if (!dialog.Load())
        return false;
    dialog.exec();
    // The value is read after exec returns, whatever button closed the dialog.
    return dialog.updateRequested();
}

void WidgetDialogs::ownInfo()
{
    COwnInfoDlg dialog(core_, camera_);
    // Shown only if loading succeeds; a failed load returns silently.
    if (dialog.Load())
        dialog.exec();
}

void WidgetDialogs::friendSound()
{
    CFriendSoundDlg dialog(core_, GetProgramPath(FOLDER_BELL));
    dialog.exec();
}

void WidgetDialogs::refuseMessage()
{
    CRefuseMessageDlg dialog(core_);
    dialog.exec();
}

bool WidgetDialogs::createRoom()
{
    // Built without a request, unlike editRoom. True means the user accepted the dialog.
    CRoomEditDlg dialog(core_);
    return dialog.exec() == QDialog::Accepted;
}

void WidgetDialogs::roomInfo(const RoomRecord& room)
{
    CRoomInfoDlg dialog(room);
    dialog.exec();
}

std::optional<std::string> WidgetDialogs::searchUser()
{
    CSearchUserDlg dialog;
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The dialog's result string is returned only after acceptance.
    return dialog.result;
}

} // namespace kvo::comm
