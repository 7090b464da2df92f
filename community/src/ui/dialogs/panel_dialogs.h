#pragma once
// The modal dialogs the list panels run, beside those the community's operations run: the
// panels' commands go through this, so that a test can answer them without a screen.
#include "comm_dialogs.h"
#include "comm_records.h"

#include <optional>
#include <string>

namespace kvo::comm {

class PanelDialogs : public CommDialogs {
public:
    // The room edit dialog in create mode; true when the server made the room.
    virtual bool createRoom() = 0;
    // The room information dialog for a room of the room list.
    virtual void roomInfo(const RoomRecord& room) = 0;
    // The search user dialog: the id typed, nullopt on Cancel.
    virtual std::optional<std::string> searchUser() = 0;
};

} // namespace kvo::comm
