// community-harness: the community's panels and dialogs in a small program of their own, for
// trying them by hand against the directory server fake. It plays the main program's part on
// the main road (login, the top room, room and user panels, entering and leaving rooms) and
// offers the main program's community buttons in one small window. Every hub notice is printed
// as a line on stdout. See --help.
#include "comm_context.h"
#include "comm_ui.h"
#include "kvo/comm_messages.h"
#include "kvo/prompter.h"
#include "kvo/text_codec.h"
#include "kvo/window.h"
#include "kvoComm.h"
#include "panels/list_panel.h"
#include "room_operations.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

using namespace kvo::comm;

constexpr uint32_t WM_HARNESS_START = kvo::WM_USER + 1;

const char* const kHelp =
    "community-harness: the community's list panels and dialogs against a directory server, for\n"
    "trying them by hand. It logs in, shows the top room panel and, as the main program does,\n"
    "the user and room panels of a chosen top room; it enters the room chosen there. A small\n"
    "window offers what the main program's buttons do: show the panels again, the friend panel,\n"
    "own information, password, friend notice, refuse message, panel transparency and logout.\n"
    "When the login is refused it offers the registration of a new user.\n"
    "\n"
    "Options:\n"
    "  --server HOST[:PORT]    directory server address (default 127.0.0.1:4000)\n"
    "  --user ID               user id (default guest: the login fails and offers registration)\n"
    "  --password TEXT         password\n"
    "  --alias TEXT            alias\n"
    "  --bind ADDR             local address of every socket (KAVUNO_BIND_ADDRESS), e.g. 127.0.0.2,\n"
    "                          so that several clients run side by side on one machine\n"
    "  --register              run the registration dialog before logging in\n"
    "  --top-room INDEX        enter this top room once logged in (as its Enter command)\n"
    "  --room INDEX            then enter this room of it\n"
    "  --screenshots PREFIX    once the top rooms are shown, write PREFIX<panel>.png of every\n"
    "                          panel shown and end (for a check without a person)\n"
    "  --help                  show this text\n"
    "\n"
    "Try it with the fake:   fake-directory --user mira:tea:Mira --user jonas:jazz:Jonas &\n"
    "                        community-harness --user mira --password tea --alias Mira\n"
    "Texts are UTF-8 and travel in the configured code page. KAVUNO_HOME, when not set, becomes\n"
    "a fresh temporary folder.\n";

struct Options {
    std::string server = "127.0.0.1:4000";
    std::string user = "guest";
    std::string password;
    std::string alias;
    std::string bind;
    std::string screenshots;
    std::optional<int> topRoom;
    std::optional<int> room;
    bool registerFirst = false;
};

const char* noticeName(uint32_t message)
{
    struct Name {
        uint32_t id;
        const char* name;
    };
    static const Name names[] = {
        {WM_HUB_PEERS_CHANGED, "peers-changed"},
        {WM_HUB_SERVER_LOST, "server-lost"},
        {WM_HUB_ENTER_ROOM, "enter-room"},
        {WM_HUB_ENTER_TOP_ROOM, "enter-top-room"},
        {WM_HUB_LOGOUT, "logout"},
        {WM_HUB_GO_TOP_ROOM, "go-top-room"},
        {WM_HUB_ENTER_ROOM_FAILED, "enter-room-failed"},
        {WM_HUB_FORCED_OUT, "forced-out"},
        {WM_HUB_SEND_MAIL_TO_SELECTED, "send-mail"},
        {WM_HUB_SEND_MESSAGE_TO_SELECTED, "send-message"},
        {WM_HUB_TOP_ROOM_LIST_HIDDEN, "top-room-panel-hidden"},
        {WM_HUB_ROOM_LIST_HIDDEN, "room-panel-hidden"},
        {WM_HUB_USER_LIST_HIDDEN, "user-panel-hidden"},
        {WM_HUB_CAPTAIN_CHANGED, "captain-changed"},
        {WM_HUB_BLOCK_SELECTED_USER, "block-selected-user"},
        {WM_HUB_AWAY_TOGGLED, "away-toggled"},
        {WM_HUB_ROOM_CHANGED, "room-changed"},
        {WM_HUB_ROOM_HIDDEN, "room-hidden"},
        {WM_HUB_ROOM_USERS_CHANGED, "room-users-changed"},
        {WM_HUB_INVITATION_ACCEPTED, "invitation-accepted"},
        {WM_HUB_FRIEND_LOGIN, "friend-login"},
        {WM_HUB_PLAY_FRIEND_SOUND, "play-friend-sound"},
        {WM_HUB_FRIEND_LOGOUT, "friend-logout"},
        {WM_HUB_CONNECT_ALL_STATE, "connect-all-state"},
    };
    for (const Name& n : names)
        if (n.id == message)
            return n.name;
    return "notice";
}

void printLine(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The main program's part: the hub window the community posts to, and its buttons.
class Hub final : public kvo::HiddenWindow {
public:
    explicit Hub(Options options) : options_(std::move(options)) {}
    ~Hub() override
    {
        if (up_)
            BvComm_Cleanup();
    }

    intptr_t onMessage(uint32_t message, uintptr_t, intptr_t lParam) override
    {
        if (message == WM_HARNESS_START) {
            start();
            return 0;
        }
        printLine(std::string(noticeName(message)) + " " + std::to_string(lParam));
        onNotice(message);
        return 0;
    }

private:
    CommCore& core() { return commContext()->core; }
    // The panels and dialogs the library put in place at start-up.
    CommUi& ui() { return *static_cast<CommUi*>(commContext()->ui.get()); }

    void start()
    {
        if (!BvComm_Startup(hwnd())) {
            printLine("startup failed (is another client bound to the same address?)");
            QApplication::exit(1);
            return;
        }
        up_ = true;
        BvComm_SetUIParenthWnd(hwnd());
        if (options_.registerFirst)
            registerUser();
        login();
    }

    void registerUser()
    {
        const int registered = BvComm_UserRegister(options_.server.c_str(), "");
        printLine("registration " + std::to_string(registered));
        if (registered) {
            options_.user = kvo::fromAnsi(core().state.userId);
            options_.password = kvo::fromAnsi(core().state.password);
        }
    }

    void login()
    {
        int result = BvComm_LoginToServer(options_.server.c_str(), kvo::toAnsi(options_.user).c_str(),
                                          kvo::toAnsi(options_.password).c_str(), kvo::toAnsi(options_.alias).c_str());
        printLine("login " + std::to_string(result));
        if (result == -1 && options_.screenshots.empty() &&
            kvo::prompter().messageBox(0, "The login was refused. Register a new user?", "kavuno",
                                       kvo::MB_YESNO | kvo::MB_ICONQUESTION) == kvo::IDYES) {
            registerUser();
            result = BvComm_LoginToServer(options_.server.c_str(), kvo::toAnsi(options_.user).c_str(),
                                          kvo::toAnsi(options_.password).c_str(), kvo::toAnsi(options_.alias).c_str());
            printLine("login " + std::to_string(result));
        }
        if (result != 0) {
            QApplication::exit(1);
            return;
        }
        BvComm_SetMaxCnctUsers(MAX_REMOTE_CLIENTS);
        BvComm_SendUserStatusInfo(0, 0);
        BvComm_SendAlarmOnOff();
        BvComm_SetInviteOnOff(1);
        BvComm_CreateTopRoomList(0, 0);
        printLine("ready, status " + std::to_string(BvComm_GetCurStatus()));
        if (options_.topRoom)
            printLine("top-room " + std::to_string(enterTopRoomCommand(core(), *options_.topRoom)));
        if (!options_.screenshots.empty()) {
            QTimer::singleShot(500, [this] { screenshotsAndQuit(); });
            return;
        }
        showButtons();
    }

    void screenshotsAndQuit()
    {
        int written = 0;
        const char* names[] = {"top_room", "room", "user", "friend"};
        for (PanelKind kind : {PanelKind::TopRoom, PanelKind::Room, PanelKind::User, PanelKind::Friend}) {
            CListPanel* panel = ui().panels().panel(kind);
            if (!panel || !panel->isVisible())
                continue;
            const QString file = QString::fromStdString(options_.screenshots + names[static_cast<int>(kind)] + ".png");
            written += panel->grab().save(file) ? 1 : 0;
        }
        printLine("screenshots " + std::to_string(written));
        QApplication::exit(written > 0 ? 0 : 1);
    }

    void enterRoom(bool byInvitation)
    {
        const int entered = BvComm_EnterSubRoom(byInvitation ? 1 : 0);
        printLine("entered " + std::to_string(entered));
        if (!entered)
            return;
        if (BvComm_IsExistTopRoomList())
            BvComm_DeleteTopRoomList();
        if (BvComm_IsExistSubRoomList())
            BvComm_DeleteRoomList();
    }

    void onNotice(uint32_t message)
    {
        switch (message) {
        case WM_HUB_ENTER_TOP_ROOM:
            BvComm_DeleteTopRoomList();
            BvComm_CreateUserList(0, 0);
            BvComm_CreateRoomList(0, 0);
            if (options_.room)
                printLine("room " + std::to_string(enterRoomCommand(core(), *std::exchange(options_.room, std::nullopt))));
            break;
        case WM_HUB_ENTER_ROOM:
            enterRoom(false);
            break;
        case WM_HUB_INVITATION_ACCEPTED:
            BvComm_DisConnectAllClient();
            BvComm_ChangeCaptain();
            enterRoom(true);
            break;
        case WM_HUB_GO_TOP_ROOM:
            BvComm_DeleteRoomList();
            BvComm_DeleteUserList();
            BvComm_CreateTopRoomList(0, 0);
            break;
        case WM_HUB_FORCED_OUT:
        case WM_HUB_ROOM_HIDDEN:
            BvComm_DisConnectAllClient();
            BvComm_ResetConnectInfo();
            BvComm_CreateUserList(0, 0);
            BvComm_CreateRoomList(0, 0);
            break;
        case WM_HUB_BLOCK_SELECTED_USER: {
            char id[64] = {};
            if (BvComm_GetBlockCnctRequesterID(id))
                BvComm_BlockCnctRequest(id);
            break;
        }
        case WM_HUB_AWAY_TOGGLED:
            away_ = !away_;
            BvComm_SetAwayStatus(away_ ? 1 : 0);
            break;
        case WM_HUB_LOGOUT:
        case WM_HUB_SERVER_LOST:
            QApplication::exit(0);
            break;
        default:
            break;
        }
    }

    // The main program's community buttons, in one small window.
    void showButtons()
    {
        buttons_ = std::make_unique<QWidget>();
        buttons_->setWindowTitle(QStringLiteral("kavuno community harness"));
        auto* grid = new QGridLayout(buttons_.get());
        auto* who = new QLabel(buttons_.get());
        who->setTextFormat(Qt::PlainText);
        who->setText(QStringLiteral("Logged in as %1 at %2")
                         .arg(QString::fromStdString(options_.user), QString::fromStdString(options_.server)));
        grid->addWidget(who, 0, 0, 1, 3);
        struct Action {
            const char* text;
            std::function<void()> run;
        };
        const Action actions[] = {
            {"Top rooms", [] { BvComm_ShowTopRoomList(SW_SHOW); }},
            {"Rooms", [] { BvComm_ShowRoomList(SW_SHOW); }},
            {"Users", [] { BvComm_ShowUserList(SW_SHOW); }},
            {"Friends", [] { BvComm_CreateFriendList(); }},
            {"My information", [] { BvComm_SelfInfoRetrive(); }},
            {"Edit my information", [] { BvComm_SelfInfoUpdate(); }},
            {"Change password", [] { BvComm_ChangePassword(); }},
            {"Friend notice", [] { BvComm_SetEnvAlarm(); }},
            {"Refuse message", [] { BvComm_SetRefuseMessage(); }},
            {"Panels 70%", [] {
                 const uint32_t value = 70u << 8 | 70u << 16 | 70u << 24;
                 BvComm_SetTPW(&value);
             }},
            {"Panels opaque", [] { BvComm_ResetTPW(); }},
            {"Update room", [] { BvComm_CurRoomUpdate(); }},
            {"Logout", [] {
                 BvComm_DisconnectFromServer();
                 QApplication::exit(0);
             }},
        };
        int i = 0;
        for (const Action& a : actions) {
            auto* button = new QPushButton(QString::fromLatin1(a.text), buttons_.get());
            QObject::connect(button, &QPushButton::clicked, button, a.run);
            grid->addWidget(button, 1 + i / 3, i % 3);
            ++i;
        }
        buttons_->show();
    }

    Options options_;
    bool up_ = false;
    bool away_ = false;
    std::unique_ptr<QWidget> buttons_;
};

std::optional<Options> parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "community-harness: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help") {
            std::fputs(kHelp, stdout);
            std::exit(0);
        } else if (arg == "--server") {
            o.server = value();
        } else if (arg == "--user") {
            o.user = value();
        } else if (arg == "--password") {
            o.password = value();
        } else if (arg == "--alias") {
            o.alias = value();
        } else if (arg == "--bind") {
            o.bind = value();
        } else if (arg == "--screenshots") {
            o.screenshots = value();
        } else if (arg == "--top-room") {
            o.topRoom = std::atoi(value().c_str());
        } else if (arg == "--room") {
            o.room = std::atoi(value().c_str());
        } else if (arg == "--register") {
            o.registerFirst = true;
        } else {
            std::fprintf(stderr, "community-harness: unknown option %s (see --help)\n", arg.c_str());
            return std::nullopt;
        }
    }
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<Options> options = parse(argc, argv);
    if (!options)
        return 2;
    if (!options->bind.empty())
        setenv("KAVUNO_BIND_ADDRESS", options->bind.c_str(), 1);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    // The settings file is written at clean-up: without a home of its own the harness keeps it
    // in a folder that goes with it.
    std::optional<QTemporaryDir> home;
    if (!std::getenv("KAVUNO_HOME")) {
        home.emplace();
        setenv("KAVUNO_HOME", home->path().toUtf8().constData(), 1);
    }
    int result = 0;
    {
        Hub hub(*options);
        kvo::postMessage(hub.hwnd(), WM_HARNESS_START, 0, 0);
        result = app.exec();
    }
    return result;
}
