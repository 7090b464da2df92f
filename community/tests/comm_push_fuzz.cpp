// Fuzzes the community manager's handling of the kernels' notices: a stream of notices, each
// with the pushed frame it announces (or none), the replies the handlers' own requests get and
// the answers to their questions, all read from the input.
#include "comm_fakes.h"
#include "comm_protocol.h"
#include "kvo/clock.h"
#include "kvo/peer_messages.h"
#include "kvo/prompter.h"
#include "kvo/server_protocol.h"
#include "notice_handlers.h"

#include <QCoreApplication>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using namespace kvo::comm;
using namespace kvo::comm::test;

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // A frame: code, sub, then a payload of up to 255 bytes.
    ServerFrame frame()
    {
        ServerFrame f{};
        f.code = byte();
        f.sub = byte();
        const std::size_t n = std::min<std::size_t>(byte(), size_ - std::min(at_, size_));
        f.length = static_cast<uint16_t>(n);
        std::memcpy(f.payload, data_ + at_, n);
        at_ += n;
        return f;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Answers every question from the input and remembers nothing.
class InputPrompter final : public kvo::Prompter {
public:
    explicit InputPrompter(Input& input) : input_(input) {}
    int messageBox(KvoHWnd, std::string_view, std::string_view, unsigned) override
    {
        return input_.byte() & 1 ? kvo::IDYES : kvo::IDNO;
    }
    void ask(const kvo::PromptRequest&, std::function<void(kvo::PromptAnswer)>) override {}

private:
    Input& input_;
};

const uint32_t kServerNotices[] = {
    kvo::server::WM_COMMMNGR_DUPLICATE_LOGIN,      kvo::server::WM_COMMMNGR_SERVER_LOST,
    kvo::server::WM_COMMMNGR_OWNERSHIP_RECEIVED,   kvo::server::WM_COMMMNGR_FORCED_OUT,
    kvo::server::WM_COMMMNGR_CONNECT_BACK_REQUEST, kvo::server::WM_COMMMNGR_RELAY_CONNECT,
    kvo::server::WM_COMMMNGR_ROOM_USERS,           kvo::server::WM_COMMMNGR_ROOM_CHANGED,
    kvo::server::WM_COMMMNGR_ROOM_HIDDEN,          kvo::server::WM_COMMMNGR_FRIEND_LOGIN,
    kvo::server::WM_COMMMNGR_FRIEND_LOGOUT,        kvo::server::WM_COMMMNGR_INVITATION};
const uint32_t kPeerNotices[] = {WM_COMMMNGR_PEERS_CHANGED,       WM_COMMMNGR_PEER_DEAD,
                                 WM_COMMMNGR_REQUEST_SENT,        WM_COMMMNGR_REQUEST_ANSWERED,
                                 WM_COMMMNGR_REQUEST_RECEIVED,    WM_COMMMNGR_REQUEST_CLOSED,
                                 WM_COMMMNGR_REQUEST_TIMEOUT,     WM_COMMMNGR_REQUEST_REFUSED,
                                 WM_COMMMNGR_REQUEST_REJECTED,    WM_COMMMNGR_LINES_BUSY,
                                 WM_COMMMNGR_FILE_TRANSFER_MODE,  WM_COMMMNGR_CONNECT_FAILED};

// What the handlers asked of the server off the window's thread comes back before the next
// step, as the window's event loop would deliver it (and the input is read by one thread at a
// time).
void settle(CommCore& core)
{
    static int argc = 1;
    static char name[] = "comm_push_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    // A refresh asked again is left to the timer, which never goes off here: none starts while
    // an applied one's box reads the input.
    static const bool spaced = (kvo::setIntervalOverride(kOutsideRefreshSpacing.name, 3600000), true);
    (void)spaced;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (core.outside.unfinished() != 0 && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input(data, size);
    InputPrompter prompter(input);
    kvo::setPrompter(&prompter);
    FakeServerKernel server;
    FakePeerKernel peer;
    RecordingHub hub;
    RecordingTimer timer;
    CommCore core(server, peer, hub, timer);
    core.state.reset();
    core.state.settings = CommSettingsRecord{};
    core.state.userId = "alice";
    server.connected = true;
    // Whatever the handlers ask the server is answered with the next frame of the input.
    for (uint8_t code : {SRV_ENTER_ROOM, SRV_ADDRESS_INFO})
        server.answer(code, 1, [&input](const ServerFrame&) { return std::optional<ServerFrame>(input.frame()); });
    server.answer(SRV_CONNECT, SUB_RELAY_CONNECT, [&input](const ServerFrame&) { return std::optional<ServerFrame>(input.frame()); });

    while (!input.empty()) {
        const uint8_t choice = input.byte();
        switch (choice % 4) {
        case 0: // a frame arrives in the community's queue
            server.pushes.push_back(input.frame());
            break;
        case 1:
            handleServerNotice(core, kServerNotices[input.byte() % std::size(kServerNotices)]);
            settle(core);
            break;
        case 2: {
            const uint32_t message = kPeerNotices[input.byte() % std::size(kPeerNotices)];
            const intptr_t slot = static_cast<int8_t>(input.byte());
            peer.busy[static_cast<int>(slot)] = std::string(1, char('a' + input.byte() % 3));
            handlePeerNotice(core, message, slot);
            settle(core);
            break;
        }
        case 3: // the world around changes: status, peers, login
            core.state.status = input.byte() % 3;
            core.state.loggedIn = input.byte() & 1;
            if (input.byte() & 1)
                peer.connectSlot(input.byte() % MAX_REMOTE_CLIENTS, std::string(1, char('a' + input.byte() % 3)));
            break;
        }
    }
    kvo::setPrompter(nullptr);
    return 0;
}
