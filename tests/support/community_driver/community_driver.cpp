// community_driver: one kavuno client's community in a process of its own, for scenario tests
// and demonstrations. It plays the main program's part around the community library: it
// starts the library with a hub window, logs in, runs the login follow-up, enters a top room
// and a room when asked, answers the hub notices as the main program does on the main road,
// greets each new peer with a text record, and prints every hub notice, every notice of the
// peer kernel to its text manager and every arrived text as one JSON line on stdout.
// See --help for the options and commands.
#include "comm_context.h"
#include "command_queue.h"
#include "community_client.h"
#include "json_text.h"
#include "kvo/comm_messages.h"
#include "kvo/peer_messages.h"
#include "kvo/bounded_stream.h"
#include "kvo/prompter.h"
#include "kvo/text_codec.h"
#include "kvo/window.h"
#include "kvoCKernel.h"
#include "kvoComm.h"
#include "pending_connects.h"
#include "room_operations.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kvo::comm;
using kvo::test::jsonText;
using kvo::test::printOutputLine;

// onMessage tests these two numbers before it treats a message as a hub notice, so a hub notice
// that used either number would be taken as a driver message.
constexpr uint32_t WM_DRIVER_COMMAND = kvo::WM_USER + 1;
constexpr uint32_t WM_DRIVER_START = kvo::WM_USER + 2;

// Printed for --help. The command list matches the branches of runNextCommand one for one.
const char* const kHelp =
    "community_driver: one kavuno client's community library in a process of its own, playing\n"
    "the main program's part. It logs in, runs the login follow-up (user status, friends,\n"
    "invitations, mail count, own addresses, top rooms), optionally enters a top room and a\n"
    "room, and once connected to a member greets him with a text record.\n"
    "\n"
    "Options:\n"
    "  --server HOST[:PORT]    directory server address (default 127.0.0.1:4000)\n"
    "  --user ID               user id (required)\n"
    "  --password TEXT         password\n"
    "  --alias TEXT            alias (default: empty, the peers then see the address)\n"
    "  --bind ADDR             local address of every socket (KAVUNO_BIND_ADDRESS), e.g. 127.0.0.2\n"
    "  --top-room INDEX        enter this top room after the login\n"
    "  --room INDEX            then enter this room of it\n"
    "  --room-password TEXT    the password typed when a secret room asks for one\n"
    "  --answer yes|no         answer of the next question box (invitation, ...); repeatable;\n"
    "                          unscripted boxes are answered OK, which accepts\n"
    "  --max-users N           connections the community starts itself (1 to 9)\n"
    "  --no-greeting           send nothing to new peers\n"
    "  --help                  show this text\n"
    "Texts are UTF-8 and travel in the configured code page. KAVUNO_HOME, when not set, becomes\n"
    "a fresh temporary folder. Shortened timings through KAVUNO_INTERVALS.\n"
    "\n"
    "Commands on stdin, one per line:\n"
    "  top-room INDEX          enter a top room (as its Enter command)\n"
    "  enter INDEX             enter a room of the top room (as the room list's Enter)\n"
    "  invite ID               invite a user into the room\n"
    "  handover                hand the room's ownership to the first other member\n"
    "  forceout ID             force a member out of the room\n"
    "  block ID                block or unblock a user\n"
    "  connect ID              connect to a member through the relay (the user list's Connect)\n"
    "  send TEXT               a text record to every connected peer\n"
    "  go-top                  back to the top room list\n"
    "  status                  print the community's state\n"
    "  logout                  log out and close the server connection\n"
    "  quit                    clean up and end\n"
    "\n"
    "Output, one JSON object per line: startup (result, portsTaken: another client holds the\n"
    "peer ports of this address), login (result), ready, notice (to hub or text:\n"
    "msg, name, wParam, lParam), entered (result, captain), peer (slot, userId, connected),\n"
    "data (media text, slot, addressee, text), status, result (command, value), cleanup.\n";

// Texts from the community are in the ANSI code page; JSON carries UTF-8.
std::string jsonAnsi(std::string_view ansi) { return jsonText(kvo::fromAnsi(ansi), true); }

// Names the five text manager messages. Any other message gives nullptr, which printNotice prints
// as UNKNOWN.
const char* textNoticeName(uint32_t message)
{
    switch (message) {
    case WM_TEXTMNGR_DATA_ARRIVED:
        return "TEXTMNGR_DATA_ARRIVED";
    case WM_TEXTMNGR_SEND_ENABLE:
        return "TEXTMNGR_SEND_ENABLE";
    case WM_TEXTMNGR_PEERS_CHANGED:
        return "TEXTMNGR_PEERS_CHANGED";
    case WM_TEXTMNGR_SELF_INFO_CHANGED:
        return "TEXTMNGR_SELF_INFO_CHANGED";
    case WM_TEXTMNGR_PEER_CONNECTED:
        return "TEXTMNGR_PEER_CONNECTED";
    default:
        return nullptr;
    }
}

// The JSON is built by concatenation. to and name are inserted as they are, so they must stay
// plain identifiers like the table's names; wParam and lParam go in as decimal numbers.
void printNotice(const std::string& to, const char* name, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    printOutputLine("{\"event\":\"notice\",\"to\":\"" + to + "\",\"msg\":" + std::to_string(message) +
                    ",\"name\":\"" + (name ? name : "UNKNOWN") + "\",\"wParam\":" + std::to_string(wParam) +
                    ",\"lParam\":" + std::to_string(lParam) + "}");
}

// Adds the driver's own options to the shared ones. A maxUsers of 0, meaning no --max-users was
// given, is replaced by MAX_REMOTE_CLIENTS in start.
struct Options : kvo::test::CommunityOptions {
    std::optional<std::string> roomPassword;
    // One IDYES or IDNO per --answer, in command-line order; main scripts them into the prompter
    // in that order.
    std::vector<int> answers;
    int maxUsers = 0;
    bool greeting = true;
};

// The text manager: prints the peer kernel's notices to it and the records that arrive.
class TextManager : public kvo::HiddenWindow {
public:
    explicit TextManager(KvoHWnd parent) : HiddenWindow(parent) {}
    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        // Every message to this window is printed first, whatever its kind; only DATA_ARRIVED then
        // goes on to read records.
        printNotice("text", textNoticeName(message), message, wParam, lParam);
        if (message != WM_TEXTMNGR_DATA_ARRIVED)
            return 0;
        // One 8192-byte buffer is reused for every record. The loop drains slot lParam until the
        // kernel reports no further record, and prints one data line per record.
        std::vector<uint8_t> buffer(8192);
        unsigned length = 0;
        int privateFlag = 0;
        while (BvCKernel_GetRcvTextData(int(lParam), buffer.data(), &length, &privateFlag)) {
            int32_t addressee = -1;
            std::string text;
            // A record is a 4-byte addressee followed by the text. For example, length 9 gives the
            // addressee and 5 text bytes. A record shorter than 4 bytes prints addressee -1 and an
            // empty text.
            if (length >= 4) {
                addressee = kvo::BoundedReader(buffer.data(), 4).i32();
                text.assign(reinterpret_cast<const char*>(buffer.data()) + 4, length - 4);
            }
            printOutputLine("{\"event\":\"data\",\"media\":\"text\",\"slot\":" + std::to_string(lParam) +
                      ",\"addressee\":" + std::to_string(addressee) + ",\"text\":" + jsonAnsi(text) + "}");
        }
        return 0;
    }
};

// The room password dialog answered from the command line; the other dialogs are cancelled.
class DriverDialogs final : public NoDialogs {
public:
    // start fills this from --room-password, converted to ANSI. Without that option it stays
    // nullopt, and roomPassword() returns nothing.
    std::optional<std::string> password;
    std::optional<std::string> roomPassword() override { return password; }
};

// The hub: the main program's part on the main road.
class Hub : public kvo::HiddenWindow {
public:
    explicit Hub(const Options& options) : options_(options) {}

    // Callable from the input thread. The line is queued and WM_DRIVER_COMMAND is posted, so
    // runNextCommand later runs on the hub's thread, one line per posted message.
    void queueCommand(std::string line)
    {
        commands_.put(hwnd(), WM_DRIVER_COMMAND, std::move(line));
    }

    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        if (message == WM_DRIVER_START) {
            start();
            return 0;
        }
        if (message == WM_DRIVER_COMMAND) {
            runNextCommand();
            return 0;
        }
        // Any other message counts as a hub notice. It is printed, as UNKNOWN when it is not in
        // the table, and then answered.
        printNotice("hub", kvo::test::hubNoticeName(message), message, wParam, lParam);
        onHubNotice(message);
        return 0;
    }

private:
    CommCore& core() { return commContext()->core; }

    // Runs on the posted WM_DRIVER_START, so the library starts on the hub's thread after the
    // event loop is running.
    void start()
    {
        const int started = BvComm_Startup(hwnd());
        // portsTaken is true only when startup succeeded and the context reports the peer ports in
        // use. It only adds a stderr line; the run goes on.
        const bool portsTaken = started && commContext()->peerPortsTaken;
        printOutputLine("{\"event\":\"startup\",\"result\":" + std::to_string(started) +
                        ",\"portsTaken\":" + (portsTaken ? "true" : "false") + "}");
        if (portsTaken)
            std::fprintf(stderr, "community_driver: %s\n", peerPortsTakenText().c_str());
        if (!started) {
            // exit(1) makes app.exec() in main return 1; nothing past this point runs.
            QCoreApplication::exit(1);
            return;
        }
        // up_ is set only after a successful startup. Until then every command except quit is
        // refused, and cleanup does nothing.
        up_ = true;
        BvComm_SetUIParenthWnd(hwnd());
        dialogs_.password = options_.roomPassword ? std::optional(kvo::toAnsi(*options_.roomPassword)) : std::nullopt;
        core().setDialogs(&dialogs_);
        // The text manager is a child of the hub and is handed to the kernel before the login
        // starts.
        text_ = std::make_unique<TextManager>(hwnd());
        BvCKernel_SetTextMngrhWnd(text_->hwnd());

        // A failed login stops here: there is no follow-up and no ready line. The driver keeps
        // running and still takes commands.
        const int login = kvo::test::loginToServer(options_);
        printOutputLine("{\"event\":\"login\",\"result\":" + std::to_string(login) + "}");
        if (login != 0)
            return;
        // The driver passes hasMedia and countMail as true, so the mail count is requested and
        // both status values are 1.
        kvo::test::followUpLogin(options_.maxUsers ? options_.maxUsers : MAX_REMOTE_CLIENTS, true, true);
        printOutputLine("{\"event\":\"ready\",\"status\":" + std::to_string(BvComm_GetCurStatus()) +
                  ",\"local\":" + jsonAnsi(core().state.localAddress) +
                  ",\"public\":" + jsonAnsi(core().state.publicAddress) + "}");
        // Only the top room is entered here. --room waits for WM_HUB_ENTER_TOP_ROOM in
        // onHubNotice.
        if (options_.topRoom)
            result("top-room", enterTopRoomCommand(core(), *options_.topRoom));
    }

    void result(const std::string& command, int value)
    {
        printOutputLine("{\"event\":\"result\",\"command\":" + jsonText(command) + ",\"value\":" + std::to_string(value) + "}");
    }

    void enterRoom(bool byInvitation)
    {
        const int entered = BvComm_EnterSubRoom(byInvitation ? 1 : 0);
        printOutputLine("{\"event\":\"entered\",\"result\":" + std::to_string(entered) +
                  ",\"captain\":" + std::to_string(BvComm_IsCaptain()) + ",\"room\":" +
                  std::to_string(core().state.roomIndex) + ",\"invitation\":" + (byInvitation ? "true" : "false") + "}");
        // A failed entry is only printed, and the lists stay as they are.
        if (!entered)
            return;
        if (byInvitation) {
            kvo::test::closeRoomChoiceLists();
            // No BvComm_CreateUserList here: it enters room 0 of the top room, which is how a
            // member leaves his room, and would take the invitee straight out again.
        } else {
            // Entered from the room list: only the room list is removed.
            BvComm_DeleteRoomList();
        }
    }

    void onHubNotice(uint32_t message)
    {
        switch (message) {
        case WM_HUB_ENTER_TOP_ROOM:
            kvo::test::enterTopRoom();
            // roomAsked_ makes --room run once, on the first top-room entry. Later entries, for
            // example after go-top, do not enter a room again.
            if (options_.room && !roomAsked_) {
                roomAsked_ = true;
                result("enter", enterRoomCommand(core(), *options_.room));
            }
            break;
        case WM_HUB_ENTER_ROOM:
            enterRoom(false);
            break;
        case WM_HUB_GO_TOP_ROOM:
            kvo::test::goBackToTopRooms();
            break;
        case WM_HUB_FORCED_OUT:
            kvo::test::leaveForcedOutRoom();
            break;
        case WM_HUB_INVITATION_ACCEPTED:
            kvo::test::takeInvitation();
            enterRoom(true);
            break;
        case WM_HUB_PEERS_CHANGED:
            refreshPeers();
            break;
        default:
            break;
        }
    }

    // As the remote panes do: a peer met outside a room is let go; one met in a room is greeted
    // and the next pending member is tried.
    void refreshPeers()
    {
        // The zero-initialised table is filled by the library. connected_ keeps the last seen
        // state per slot, so only slots whose state changed print a peer line.
        RemoteClientStatusTable table{};
        BvComm_RenewRmtClntCnctStatus(&table);
        for (int slot = 0; slot < MAX_REMOTE_CLIENTS; ++slot) {
            const RemoteClientStatus& s = table.slot[slot];
            const bool connected = s.connected != 0;
            if (connected == connected_[slot])
                continue;
            connected_[slot] = connected;
            printOutputLine("{\"event\":\"peer\",\"slot\":" + std::to_string(slot) + ",\"userId\":" +
                      jsonAnsi(fieldText(s.userId)) + ",\"connected\":" + (connected ? "true" : "false") + "}");
            if (!connected)
                continue;
            // With any status other than 2, the newly connected peer is dropped at once. Its
            // connected_ entry stays true until a later refresh sees it gone.
            if (BvComm_GetCurStatus() != 2) {
                BvComm_RmtClntDisConnect(slot, 0);
                continue;
            }
            if (options_.greeting)
                sendText(slot, "hello from " + options_.user);
            // Called once for each newly connected peer, after the optional greeting.
            BvComm_NewUserConnected();
        }
    }

    // Slot -1 sends to every connected peer, with SELF_SLOT as the addressee and non-selective
    // info. Slot 3 sets selective, target[3] and addressee 3. The addressee is copied in host byte
    // order ahead of the ANSI text, the 4-byte prefix that TextManager splits off.
    void sendText(int slot, const std::string& text)
    {
        SelectiveSendInfo info{};
        int32_t addressee = SELF_SLOT;
        if (slot >= 0) {
            info.selective = 1;
            info.target[slot] = 1;
            addressee = slot;
        }
        const std::string ansi = kvo::toAnsi(text);
        std::vector<uint8_t> record(4);
        std::memcpy(record.data(), &addressee, 4);
        record.insert(record.end(), ansi.begin(), ansi.end());
        BvCKernel_PutCapTextData(record.data(), int(record.size()), &info);
    }

    // Read from the core's state rather than from library calls. Members come from roomUsers and
    // connected ids come from peerStatus, and relayTried is printed only as a count.
    void status()
    {
        const CommState& s = core().state;
        std::string members, connected;
        for (const RoomUserRecord& m : s.roomUsers)
            members += (members.empty() ? "" : ",") + jsonAnsi(m.userId());
        for (const RemoteClientStatus& slot : s.peerStatus.slot)
            if (slot.connected)
                connected += (connected.empty() ? "" : ",") + jsonAnsi(fieldText(slot.userId));
        printOutputLine("{\"event\":\"status\",\"status\":" + std::to_string(s.status) + ",\"captain\":" +
                  std::to_string(s.captain) + ",\"topRoom\":" + std::to_string(s.topRoomIndex) + ",\"room\":" +
                  std::to_string(s.roomIndex) + ",\"members\":[" + members + "],\"connected\":[" + connected +
                  "],\"relayTried\":" + std::to_string(s.relayTried.size()) + "}");
    }

    void runNextCommand()
    {
        // A command line stands for the user's own hand.
        const kvo::OriginScope user(kvo::EventOrigin::User);
        // Takes one queued line per posted message. When the queue is already empty, nothing is
        // done.
        const auto line = commands_.take();
        if (!line)
            return;
        // The first word is the command, and the rest, with its leading spaces skipped, is the
        // argument. So "send hello there" sends "hello there".
        std::istringstream in(*line);
        std::string command, argument;
        in >> command;
        std::getline(in >> std::ws, argument);
        // Converted once for the id commands; send passes the UTF-8 argument and converts it in
        // sendText.
        const std::string ansi = kvo::toAnsi(argument);
        // quit is accepted even before start. cleanup then skips the library, because up_ is
        // false.
        if (command == "quit") {
            cleanup();
            QCoreApplication::quit();
        } else if (!up_) {
            printOutputLine("{\"event\":\"error\",\"reason\":\"not started\"}");
        } else if (command == "top-room") {
            // atoi turns a missing or non-numeric index into 0.
            result(command, enterTopRoomCommand(core(), std::atoi(argument.c_str())));
        } else if (command == "enter") {
            result(command, enterRoomCommand(core(), std::atoi(argument.c_str())));
        } else if (command == "invite") {
            inviteUser(core(), ansi);
            // invite, forceout, connect and send always report 1, whatever the library did.
            result(command, 1);
        } else if (command == "handover") {
            BvComm_ChangeCaptain();
            // Reports whether this client is still captain after the handover call.
            result(command, BvComm_IsCaptain());
        } else if (command == "forceout") {
            forceOut(core(), ansi, false);
            result(command, 1);
        } else if (command == "block") {
            BvComm_BlockCnctRequest(ansi.c_str());
            // Reports whether the id is blocked after the call, so a second block of the same id
            // shows the reverse state.
            result(command, core().state.isBlocked(ansi) ? 1 : 0);
        } else if (command == "connect") {
            connectToMember(core(), ansi);
            result(command, 1);
        } else if (command == "send") {
            sendText(-1, argument);
            result(command, 1);
        } else if (command == "go-top") {
            // The result line is printed right away, before the posted WM_HUB_GO_TOP_ROOM is
            // handled.
            core().post(WM_HUB_GO_TOP_ROOM);
            result(command, 1);
        } else if (command == "status") {
            status();
        } else if (command == "logout") {
            result(command, BvComm_DisconnectFromServer());
        } else if (!command.empty()) {
            printOutputLine("{\"event\":\"error\",\"reason\":\"unknown command\",\"command\":" + jsonText(command) + "}");
        }
    }

    void cleanup()
    {
        if (!up_)
            return;
        // The kernel's text manager handle is cleared before that window is destroyed, and the
        // library is cleaned up last.
        BvCKernel_SetTextMngrhWnd(0);
        text_.reset();
        printOutputLine("{\"event\":\"cleanup\",\"result\":" + std::to_string(BvComm_Cleanup()) + "}");
        up_ = false;
    }

    Options options_;
    DriverDialogs dialogs_;
    std::unique_ptr<TextManager> text_;
    bool up_ = false;
    bool roomAsked_ = false;
    // Last seen connection state per slot, all false at start.
    bool connected_[MAX_REMOTE_CLIENTS] = {};
    kvo::test::CommandQueue commands_;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    // When readOptions returns a value, main returns it without starting anything.
    const auto status = kvo::test::readOptions(argc, argv, "community_driver", [] { std::fputs(kHelp, stdout); },
                                               [&](const std::string& a, const kvo::test::NextWord& next) {
        if (kvo::test::takeCommunityOption(options, a, next))
            return true;
        if (a == "--room-password")
            options.roomPassword = next();
        else if (a == "--answer")
            options.answers.push_back(next() == "no" ? kvo::IDNO : kvo::IDYES);
        else if (a == "--max-users")
            options.maxUsers = std::atoi(next().c_str());
        else if (a == "--no-greeting")
            options.greeting = false;
        else
            return false;
        return true;
    });
    if (status)
        return *status;
    // Only --user is checked; a missing --user ends with 2 before the application exists.
    if (options.user.empty()) {
        std::fprintf(stderr, "community_driver: --user is required (see --help)\n");
        return 2;
    }

    QCoreApplication app(argc, argv);
    // Made after the application and before the hub and the stdin reader start their work, so its
    // signal mask is inherited by any thread they create.
    const kvo::test::CommunityEnvironment environment(options.bind);
    kvo::ScriptedPrompter prompter;
    // The answers are scripted in --answer order. setPrompter(nullptr) below runs before the
    // prompter goes out of scope.
    for (int answer : options.answers)
        prompter.scriptMessageBox(answer);
    kvo::setPrompter(&prompter);

    Hub hub(options);
    // Posted before exec, so start runs as soon as the loop begins.
    kvo::postMessage(hub.hwnd(), WM_DRIVER_START, 0, 0);
    // Each stdin line is handed to queueCommand on the reader's own thread.
    const kvo::test::InputLines input([&hub](const std::string& line) { hub.queueCommand(line); });
    const int result = app.exec();
    kvo::setPrompter(nullptr);
    return result;
}
