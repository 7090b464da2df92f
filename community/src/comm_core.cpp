#include "comm_core.h"

#include "pending_connects.h"


namespace kvo::comm {

CommCore::CommCore(ServerKernelPort& serverPort, PeerKernelPort& peerPort, HubPort& hubPort, TimerPort& timerPort)
    : server(serverPort), peer(peerPort), hub(hubPort), timer(timerPort), requests(serverPort), outside(*this)
{
    requests.setTurns(&outside.turns(), true);
}

void CommCore::setStatus(int status)
{
    state.status = status;
    if (status == COMM_STATUS_IN_ROOM)
        forcedOut = false;
    peer.setCurrentStatus(status);
    // Whatever the order of the steps around it, no connection stands out of a room.
    onWhereaboutsChanged(*this);
}

bool CommCore::takePush(bool parse)
{
    if (!server.takePush(pushFrame))
        return false;
    if (parse)
        requests.fields().Parse(pushFrame);
    return true;
}

} // namespace kvo::comm
