#pragma once
// The community's modal dialogs on the screen: each call runs one dialog and hands back what the
// user chose, as the community's operations and the list panels ask for them.
#include "comm_core.h"
#include "dialogs/panel_dialogs.h"
#include "dialogs/photo_camera.h"

namespace kvo::comm {

class WidgetDialogs final : public PanelDialogs {
public:
    WidgetDialogs(CommCore& core, PhotoCamera& camera);

    std::optional<std::string> roomPassword() override;
    std::optional<FriendEntry> addFriend(std::string_view initialUserId) override;
    bool editRoom(const RoomEditRequest& request) override;
    int registration(std::string_view serverAddress) override;
    void changePassword() override;
    bool userInfo(std::string_view userId) override;
    void ownInfo() override;
    void friendSound() override;
    void refuseMessage() override;
    bool createRoom() override;
    void roomInfo(const RoomRecord& room) override;
    std::optional<std::string> searchUser() override;

private:
    CommCore& core_;
    PhotoCamera& camera_;
};

} // namespace kvo::comm
