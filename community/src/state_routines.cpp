/*
 * Sends each community request through core.requests and, when the exchange succeeds, rebuilds the
 * matching part of core.state from the reply's fields. Every routine returns early on a failed
 * request, before fields() is read.
 */
#include "state_routines.h"

#include "comm_protocol.h"
#include "kvo/prompter.h"


namespace kvo::comm {

int mergeServerList(CommCore& core)
{
    if (!core.requests.serverList())
        return 0;
    core.state.mergeServerList(core.requests.fields());
    return 1;
}

int loadTopRooms(CommCore& core)
{
    if (!core.requests.topRoomList())
        return 0;
    return core.state.fillTopRooms(core.requests.fields());
}

int loadRooms(CommCore& core, int topRoom)
{
    if (!core.requests.roomList(topRoom))
        return 0;
    // Recorded only after a successful request, so the room list always names the top room it was
    // loaded for.
    core.state.roomsTopRoom = topRoom;
    return core.state.fillRooms(core.requests.fields());
}

int enterRoomRequest(CommCore& core, int topRoom, int room, std::string_view password, bool showReason)
{
    if (!core.requests.enterRoom(topRoom, room, password))
        return 0;
    // A failed status still counts as an answered exchange, so it is checked after the request and
    // before any list is touched.
    if (core.requests.status() == SRV_STATUS_FAILED) {
        if (showReason)
            ShowCommMessage(core.requests.fields().ExtractBracedText(true), MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    core.state.fillEnterRoom(core.requests.fields());
    return 1;
}

int loadFriends(CommCore& core)
{
    if (!core.requests.friendList())
        return 0;
    core.state.fillFriends(core.requests.fields(), core.requests.status());
    return 1;
}

int loadOnlineFriends(CommCore& core)
{
    if (!core.requests.onlineFriends())
        return 0;
    core.state.fillOnlineFriends(core.requests.fields(), core.requests.status());
    return 1;
}

void loadReferenceLists(CommCore& core)
{
    struct Reference {
        std::vector<std::string>& list;
        int (CCommRequests::*request)();
    };
    const Reference references[] = {{core.state.countries, &CCommRequests::countryList},
                                    {core.state.languages, &CCommRequests::languageList},
                                    {core.state.extras, &CCommRequests::extraList}};
    // Only empty lists are requested, and a failed request leaves the list empty, so the next call
    // asks again.
    for (const Reference& reference : references)
        if (reference.list.empty() && (core.requests.*reference.request)())
            CommState::fillTextList(reference.list, core.requests.fields());
}

void handBlockedListToKernel(CommCore& core)
{
    // Reset first so that ids no longer in the blocked list stop being refused.
    core.peer.resetBlockedUsers();
    for (const std::string& id : core.state.blocked) {
        core.peer.blockUser(fixedBuffer<KVO_USER_ID_SIZE>(id).data());
    }
}

} // namespace kvo::comm
