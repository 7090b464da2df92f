// community-harness: the community's panels and dialogs in a small program of their own, for
// trying them by hand against the directory server fake. It plays the main program's part on
// the main road (login, the top room, room and user panels, entering and leaving rooms) and
// offers the main program's community buttons in one small window. Every hub notice is printed
// as a line on stdout. See --help.
#include "comm_context.h"
#include "comm_ui.h"
#include "community_client.h"
#include "kvo/comm_messages.h"
#include "kvo/last_error.h"
#include "kvo/prompter.h"
#include "kvo/text_codec.h"
#include "kvo/window.h"
#include "kvoComm.h"
#include "panels/list_panel.h"
#include "login.h"
#include "login_host.h"
#include "room_operations.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

using namespace kvo::comm;

// onMessage tests this number first, so a hub notice with the same number would run start instead.
constexpr uint32_t WM_HARNESS_START = kvo::WM_USER + 1;

// Printed for --help; the option list matches main's parser and takeCommunityOption.
const char* const kHelp =
    "community-harness: the community's list panels and dialogs against a directory server, for\n"
    "trying them by hand. It logs in, shows the top room panel and, as the main program does,\n"
    "the user and room panels of a chosen top room; it enters the room chosen there. A small\n"
    "window offers what the main program's buttons do: show the panels again, the friend panel,\n"
    "own information, password, friend notice, refuse message, panel transparency and logout.\n"
    "A login that fails says why; when the server refused the user id or password it offers the\n"
    "registration of a new user.\n"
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
    "                          panel shown and end (for a check without a person); message\n"
    "                          boxes are printed and answered No or OK at once\n"
    "  --help                  show this text\n"
    "\n"
    "Try it with the fake:   fake-directory --user mira:tea:Mira --user jonas:jazz:Jonas &\n"
    "                        community-harness --user mira --password tea --alias Mira\n"
    "Texts are UTF-8 and travel in the configured code page. KAVUNO_HOME, when not set, becomes\n"
    "a fresh temporary folder.\n";

// An unattended run asks nobody: every message box is printed and answered at once, with No
// where a question is asked, and nothing waits for an answer.
class UnattendedPrompter final : public kvo::Prompter {
public:
    // Only the low four bits, the button set, choose the answer. Yes/No boxes get IDNO, OK/Cancel
    // gets IDCANCEL, and any other set, such as MB_OK, gets IDOK.
    int messageBox(KvoHWnd, std::string_view text, std::string_view, unsigned style) override
    {
        printLine("message-box " + oneLine(text));
        switch (style & 0xF) {
        case kvo::MB_YESNO:
        case kvo::MB_YESNOCANCEL:
            return kvo::IDNO;
        case kvo::MB_OKCANCEL:
            return kvo::IDCANCEL;
        default:
            return kvo::IDOK;
        }
    }
    void ask(const kvo::PromptRequest& request, std::function<void(kvo::PromptAnswer)> done) override
    {
        // A box from outside is printed as every message box is, and answered as one.
        if (request.kind != "file-offer" && request.kind != "connect-request") {
            const int answer = messageBox(0, request.text, request.caption, request.style);
            done(answer == kvo::IDOK || answer == kvo::IDYES ? kvo::PromptAnswer::Yes : kvo::PromptAnswer::No);
            return;
        }
        printLine("asked " + request.kind + " " + oneLine(request.text));
        done(kvo::PromptAnswer::No);
    }

private:
    static void printLine(const std::string& line) { kvo::test::printOutputLine(line); }
    static std::string oneLine(std::string_view text)
    {
        // Newlines become spaces, so each box prints as exactly one stdout line.
        std::string out(text);
        std::replace(out.begin(), out.end(), '\n', ' ');
        return out;
    }
};

struct Options : kvo::test::CommunityOptions {
    // The default user "guest" is set in the constructor, so a --user given later overrides it.
    Options() { user = "guest"; }
    std::string screenshots;
    bool registerFirst = false;
};

void printLine(const std::string& line) { kvo::test::printOutputLine(line); }

// The main program's part: the hub window the community posts to, and its buttons.
class Hub final : public kvo::HiddenWindow {
public:
    explicit Hub(Options options) : options_(std::move(options)) {}
    ~Hub() override
    {
        // The library is cleaned up only if its startup succeeded.
        if (up_)
            BvComm_Cleanup();
    }

    intptr_t onMessage(uint32_t message, uintptr_t, intptr_t lParam) override
    {
        if (message == WM_HARNESS_START) {
            start();
            return 0;
        }
        // A message that is not in the table prints as "notice" followed by its lParam.
        const char* label = kvo::test::hubNoticeLabel(message);
        printLine(std::string(label ? label : "notice") + " " + std::to_string(lParam));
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
            printLine("startup failed");
            QApplication::exit(1);
            return;
        }
        up_ = true;
        // Ports already in use end the run with 1 even though startup succeeded. up_ is already
        // set, so the destructor still calls BvComm_Cleanup.
        if (commContext()->peerPortsTaken) {
            const std::string text = peerPortsTakenText();
            printLine("ports-taken " + text);
            kvo::prompter().messageBox(0, text, "kavuno", kvo::MB_OK | kvo::MB_ICONERROR);
            QApplication::exit(1);
            return;
        }
        BvComm_SetUIParenthWnd(hwnd());
        if (options_.registerFirst)
            registerUser();
        login();
    }

    void registerUser()
    {
        // Runs the registration with the server and an empty string. On success, the new id and
        // password are read back from the core's state as UTF-8, so the next login uses them.
        const int registered = BvComm_UserRegister(options_.server.c_str(), "");
        printLine("registration " + std::to_string(registered));
        if (registered) {
            options_.user = kvo::fromAnsi(core().state.userId);
            options_.password = kvo::fromAnsi(core().state.password);
        }
    }

    void login()
    {
        int result = kvo::test::loginToServer(options_);
        printLine("login " + std::to_string(result));
        // After a failure, registration and a second login follow only when the user asked to
        // register. A second failure is explained again, and its answer is ignored, so
        // registration is offered at most twice in one run.
        if (result != 0 && !toldWhyLoginFailed()) {
            registerUser();
            result = kvo::test::loginToServer(options_);
            printLine("login " + std::to_string(result));
            if (result != 0)
                toldWhyLoginFailed();
        }
        if (result != 0) {
            QApplication::exit(1);
            return;
        }
        // The harness passes hasMedia and countMail as false, unlike the driver.
        kvo::test::followUpLogin(MAX_REMOTE_CLIENTS, false, false);
        printLine("ready, status " + std::to_string(BvComm_GetCurStatus()));
        if (options_.topRoom)
            printLine("top-room " + std::to_string(enterTopRoomCommand(core(), *options_.topRoom)));
        // With --screenshots, the grab runs 500 ms later from the event loop, and the button
        // window is never made.
        if (!options_.screenshots.empty()) {
            QTimer::singleShot(500, [this] { screenshotsAndQuit(); });
            return;
        }
        showButtons();
    }

    // Tells the user why the login failed; false when he asked to register a new user, which
    // is offered only when the server refused the user id or password.
    bool toldWhyLoginFailed()
    {
        // Read straight after the library's login, as the main program reads it.
        const int failure = kvo::lastError();
        const std::string text = kvo::app::loginFailureReason(failure, options_.server);
        printLine("login-failure " + text);
        // Only COMM_LOGIN_REFUSED asks a yes/no question, and any answer but Yes returns true.
        // Under the unattended prompter that answer is IDNO, so no registration follows.
        if (failure == COMM_LOGIN_REFUSED)
            return kvo::prompter().messageBox(0, text + " Register a new user?", "kavuno",
                                              kvo::MB_YESNO | kvo::MB_ICONQUESTION) != kvo::IDYES;
        // Every other failure is only shown and counts as told, so login gives up.
        kvo::prompter().messageBox(0, text, "kavuno", kvo::MB_OK | kvo::MB_ICONERROR);
        return true;
    }

    void screenshotsAndQuit()
    {
        int written = 0;
        // names is indexed by each PanelKind's integer value, so the four kinds must keep the
        // values 0 to 3 in this order.
        const char* names[] = {"top_room", "room", "user", "friend"};
        for (PanelKind kind : {PanelKind::TopRoom, PanelKind::Room, PanelKind::User, PanelKind::Friend}) {
            CListPanel* panel = ui().panels().panel(kind);
            // Absent or hidden panels are skipped and write no file.
            if (!panel || !panel->isVisible())
                continue;
            const QString file = QString::fromStdString(options_.screenshots + names[static_cast<int>(kind)] + ".png");
            written += panel->grab().save(file) ? 1 : 0;
        }
        printLine("screenshots " + std::to_string(written));
        // The run succeeds only if at least one file was saved.
        QApplication::exit(written > 0 ? 0 : 1);
    }

    void enterRoom(bool byInvitation)
    {
        const int entered = BvComm_EnterSubRoom(byInvitation ? 1 : 0);
        printLine("entered " + std::to_string(entered));
        // Both ways into a room close whichever room choice lists are still open.
        if (entered)
            kvo::test::closeRoomChoiceLists();
    }

    void onNotice(uint32_t message)
    {
        switch (message) {
        case WM_HUB_ENTER_TOP_ROOM:
            kvo::test::enterTopRoom();
            if (options_.room)
                printLine("room " + std::to_string(enterRoomCommand(core(), *std::exchange(options_.room, std::nullopt))));
            break;
        case WM_HUB_ENTER_ROOM:
            enterRoom(false);
            break;
        case WM_HUB_INVITATION_ACCEPTED:
            kvo::test::takeInvitation();
            enterRoom(true);
            break;
        case WM_HUB_GO_TOP_ROOM:
            kvo::test::goBackToTopRooms();
            break;
        case WM_HUB_FORCED_OUT:
        // A hidden room is answered in the same way as being forced out.
        case WM_HUB_ROOM_HIDDEN:
            kvo::test::leaveForcedOutRoom();
            break;
        case WM_HUB_BLOCK_SELECTED_USER: {
            // The 64 zeroed bytes take the requester's id. The id is blocked only when the library
            // reports a requester.
            char id[64] = {};
            if (BvComm_GetBlockCnctRequesterID(id))
                BvComm_BlockCnctRequest(id);
            break;
        }
        case WM_HUB_AWAY_TOGGLED:
            // The away state is kept here, starting false, and the library is told each new value.
            away_ = !away_;
            BvComm_SetAwayStatus(away_ ? 1 : 0);
            break;
        case WM_HUB_LOGOUT:
        // Logout and a lost server both end the loop with 0; the Hub destructor then cleans up.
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
        // The grid and every widget are parented to buttons_, so they are deleted together with
        // it.
        auto* grid = new QGridLayout(buttons_.get());
        auto* who = new QLabel(buttons_.get());
        // Plain text keeps user and server names from being read as markup.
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
                 // 70 (0x46) goes into bits 8 to 15, 16 to 23 and 24 to 31 with the low byte 0, so
                 // value is 0x46464600.
                 const uint32_t value = 70u << 8 | 70u << 16 | 70u << 24;
                 BvComm_SetTPW(&value);
             }},
            {"Panels opaque", [] { BvComm_ResetTPW(); }},
            {"Update room", [] { BvComm_CurRoomUpdate(); }},
            {"Logout", [] {
                 // The loop ends right after the disconnect; the Hub destructor then runs
                 // BvComm_Cleanup.
                 BvComm_DisconnectFromServer();
                 QApplication::exit(0);
             }},
        };
        int i = 0;
        for (const Action& a : actions) {
            auto* button = new QPushButton(QString::fromLatin1(a.text), buttons_.get());
            // The button is the context object, so the connection ends with the button. a.run is
            // copied into the connection, which keeps it alive after actions goes out of scope.
            QObject::connect(button, &QPushButton::clicked, button, a.run);
            // Three columns below the label: button i goes to row 1 + i/3, column i%3. For
            // example, the thirteenth, with i 12, goes to row 5, column 0.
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

} // namespace

int main(int argc, char** argv)
{
    Options options;
    const auto status = kvo::test::readOptions(argc, argv, "community-harness", [] { std::fputs(kHelp, stdout); },
                                               [&](const std::string& arg, const kvo::test::NextWord& next) {
        if (kvo::test::takeCommunityOption(options, arg, next))
            return true;
        if (arg == "--screenshots")
            options.screenshots = next();
        else if (arg == "--register")
            options.registerFirst = true;
        else
            return false;
        return true;
    });
    if (status)
        return *status;
    QApplication app(argc, argv);
    // Closing the button window or a panel does not end the loop; only the QApplication::exit
    // calls do.
    app.setQuitOnLastWindowClosed(false);
    const kvo::test::CommunityEnvironment environment(options.bind);
    UnattendedPrompter unattended;
    // The unattended prompter is installed only for screenshot runs; otherwise the default
    // prompter shows real boxes.
    if (!options.screenshots.empty())
        kvo::setPrompter(&unattended);
    int result = 0;
    {
        // The hub lives in its own block, so its destructor and BvComm_Cleanup run before the
        // prompter is reset.
        Hub hub(options);
        kvo::postMessage(hub.hwnd(), WM_HARNESS_START, 0, 0);
        result = app.exec();
    }
    kvo::setPrompter(nullptr);
    return result;
}
