/*
 * Records the user's choices in the community state. For commands the hub carries out, the value
 * the hub will read is written before its notice is posted, so it is in place by the time the
 * notice arrives.
 */
#include "operations/list_choices.h"

#include "kvo/comm_messages.h"

#include <cstring>
#include <utility>

namespace kvo::comm {

void chooseTopRoom(CommCore& core, int topRoomIndex) { core.state.topRoomIndex = topRoomIndex; }

void chooseRoom(CommCore& core, int roomIndex) { core.state.roomIndex = roomIndex; }

void sendMailTo(CommCore& core, std::string_view userId)
{
    core.state.selectedUserId = userId;
    core.post(WM_HUB_SEND_MAIL_TO_SELECTED);
}

void sendMessageTo(CommCore& core, std::string_view userId)
{
    core.state.selectedUserId = userId;
    core.post(WM_HUB_SEND_MESSAGE_TO_SELECTED);
}

void askHubToBlock(CommCore& core, std::string_view userId)
{
    core.state.blockRequestId = userId;
    core.post(WM_HUB_BLOCK_SELECTED_USER);
}

void previewFriendSound(CommCore& core, std::string path)
{
    core.state.soundPreview = std::move(path);
    core.post(WM_HUB_PLAY_FRIEND_SOUND);
}

// Appends without checking for duplicates; with three servers already listed, the new one's place
// is 3.
int addTemporaryServer(CommCore& core, const ServerRecord& record)
{
    core.state.servers.push_back(record);
    return static_cast<int>(core.state.servers.size()) - 1;
}

namespace {

// The whole field is zeroed first, so a shorter text leaves no tail of the previous one.
template <std::size_t N>
void keepText(char (&field)[N], std::string_view text)
{
    std::memset(field, 0, N);
    copyAnsiBounded(field, N, text);
}

} // namespace

void keepRefuseMessage(CommCore& core, std::string_view message)
{
    // Without loaded settings the choice is dropped.
    if (core.state.settings)
        keepText(core.state.settings->refuseMessage, message);
}

void keepFriendLoginSoundOn(CommCore& core, bool on)
{
    if (core.state.settings)
        core.state.settings->friendLoginAudio = on ? 1 : 0;
}

void keepFriendAlarmSound(CommCore& core, std::string_view title)
{
    if (core.state.settings)
        keepText(core.state.settings->friendAlarmSound, title);
}

} // namespace kvo::comm
