// acsry_driver: one kavuno client's peer kernel, server kernel and accessories library in a
// process of its own, for scenario tests and for trying messages, mail and file sending by
// hand. It plays the main program's part (starts the kernels and the library under a hub
// window, logs in to the directory server), works the library's windows as a user would, and
// prints what the user would see as JSON lines. See --help.
#include "acsry_mngr_wnd.h"
#include "acsry_module.h"
#include "client_driver.h"
#include "command_queue.h"
#include "file_send_dialog.h"
#include "json_text.h"
#include "kvo/peer_messages.h"
#include "kvo/prompter.h"
#include "kvo/window.h"
#include "kvoAcsry.h"
#include "kvoCKernel.h"
#include "kvoSKernel.h"
#include "mail_box_dialog.h"
#include "mail_send_dialog.h"
#include "mail_store.h"
#include "message_dialog.h"
#include "program_input.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

using kvo::test::jsonText;
using kvo::test::printOutputLine;
using namespace kvo::acsry;

// Posted to the driver's own window so that each command line runs on the GUI thread's event loop,
// between the library's own messages.
constexpr uint32_t WM_DRIVER_COMMAND = kvo::WM_USER + 1;

const char* const kHelp =
    "acsry_driver: one kavuno client's kernels and accessories library in a process of its own.\n"
    "Options:\n"
    "  --bind ADDR          local address of every socket (KAVUNO_BIND_ADDRESS), e.g. 127.0.0.2\n"
    "  --user ID            own user id (default driver)\n"
    "  --password TEXT      password for the directory server (default pw)\n"
    "  --home DIR           program folder (KAVUNO_HOME): the mail box and download folder are in it\n"
    "  --server HOST:PORT   log in to this directory server (none: no server, files only)\n"
    "  --accept-files       answer every file offer with yes (else offers stay unanswered)\n"
    "  --save PATH          where a received file is saved (else the save dialog is cancelled and\n"
    "                       the file stays in the download folder)\n"
    "Commands on stdin, one per line:\n"
    "  connect ADDRESS USERID   connect to a peer (connect mode 1)\n"
    "  message USERID TEXT...   open a message window to USERID, type TEXT, press Send\n"
    "  windows                  the open message windows\n"
    "  reply KEY TEXT...        press Reply in the window of KEY, type TEXT, press Send\n"
    "  close KEY                close the window of KEY\n"
    "  reject 0|1               BvAcsry_SetRejectMessage\n"
    "  mail USERID TITLE BODY...   the Send Mail dialog, filled and sent (TITLE one word)\n"
    "  mailbox                  open the mail box (it fetches mail) and list its mail files\n"
    "  getmail                  press Get Mail in the open mail box and list the files\n"
    "  sendfile SLOT PATH [MODE]   the file (MODE 0) or presentation (1) dialog: Select, Send\n"
    "  firstmsg USERID TEXT...  BvAcsry_PutFirstMsg | takefirst   BvAcsry_GetFirstMsg\n"
    "  quit\n"
    "Output, one JSON object per line: ready, notice (name, lParam), box (text, caption) for\n"
    "every message box, window (key, mode, user, text, date, quote), mailbox (files), sent\n"
    "(what, to), send-progress / receive-progress / progress-line (value, text), placed (value,\n"
    "path), first (user, text, more), error.";

// The common client flags plus the ones only this driver reads; the help text gives their defaults
// and meanings.
struct Options : kvo::test::ClientOptions {
    std::string password = "pw", server, save;
    bool acceptFiles = false;
};

// Stands in for the user at every message box and prompt: each box is printed as a "box" line and
// answered without waiting for a person.
class DriverPrompter : public kvo::Prompter {
public:
    explicit DriverPrompter(bool acceptFiles) : acceptFiles_(acceptFiles) {}
    int messageBox(KvoHWnd, std::string_view text, std::string_view caption, unsigned style) override
    {
        printOutputLine("{\"event\":\"box\",\"text\":" + jsonText(std::string(text)) + ",\"caption\":" +
                        jsonText(std::string(caption)) + "}");
        // Only the low four bits of style are compared: a Yes/No box is answered Yes, any other
        // box OK.
        return (style & 0xF) == kvo::MB_YESNO ? kvo::IDYES : kvo::IDOK;
    }
    // For a connect request, and for a file offer without --accept-files, done is never called, so
    // that prompt stays unanswered.
    void ask(const kvo::PromptRequest& request, std::function<void(kvo::PromptAnswer)> done) override
    {
        // A box from outside (a refusal, a notice) is told as every box is, and read at once.
        if (request.kind != "file-offer" && request.kind != "connect-request") {
            printOutputLine("{\"event\":\"box\",\"text\":" + jsonText(request.text) + ",\"caption\":" +
                            jsonText(request.caption) + "}");
            // The answer is posted to the next turn of the event loop rather than given inside
            // ask, so the caller has returned before it arrives.
            QTimer::singleShot(0, [done] { done(kvo::PromptAnswer::Yes); });
            return;
        }
        printOutputLine("{\"event\":\"asked\",\"kind\":" + jsonText(request.kind) + "}");
        if (request.kind == "file-offer" && acceptFiles_)
            QTimer::singleShot(0, [done] { done(kvo::PromptAnswer::Yes); });
    }

private:
    bool acceptFiles_;
};

// Answers the library's file dialogs from fields the script sets; nullopt reads as a cancelled
// dialog.
class DriverChooser : public FileChooser {
public:
    std::optional<std::string> openFile(QWidget*, const std::string&, const std::string&, const std::string&) override
    {
        return openAnswer;
    }
    std::optional<std::string> saveFile(QWidget*, const std::string&, const std::string&, const std::string&) override
    {
        return saveAnswer;
    }
    // The script answers without a dialog, as the user would have.
    void saveFileLater(QWidget*, const std::string&, const std::string&, const std::string&,
                       std::function<void(std::optional<std::string>)> chosen) override
    {
        // The callback runs before saveFileLater returns, with whatever saveAnswer holds at that
        // moment.
        chosen(saveAnswer);
    }
    // openAnswer is set by the sendfile command just before its dialog opens; saveAnswer comes
    // from --save in start().
    std::optional<std::string> openAnswer, saveAnswer;
};

// The accessories' notices to the hub.
const char* noticeName(uint32_t message)
{
    // Any other message gives nullptr.
    switch (message) {
    case WM_HUB_FILE_TRANSFER_BUSY: return "HUB_FILE_TRANSFER_BUSY";
    case WM_HUB_FIRST_MESSAGE_QUEUED: return "HUB_FIRST_MESSAGE_QUEUED";
    case WM_HUB_MESSAGE_WINDOW_OPENED: return "HUB_MESSAGE_WINDOW_OPENED";
    default: return nullptr;
    }
}

// Plays the main program: owns the kernels and the accessories library for the process's life and
// runs the script's commands on its hidden window.
class Driver : public kvo::HiddenWindow {
public:
    explicit Driver(const Options& options) : options_(options) {}

    // Order matters: the notice window exists before the kernel is handed its handle, and the
    // chooser and observer are set before BvAcsry_Startup, so nothing the library does at startup
    // misses them.
    bool start()
    {
        notices_ = std::make_unique<kvo::test::NoticeWindow>(hwnd(), noticeName);
        if (!kvo::test::startClientKernel(hwnd(), options_, notices_->hwnd()))
            return false;
        int loggedIn = 0;
        // Without --server the server kernel is never started and loggedIn stays 0; login is tried
        // only when the connection to the server succeeded.
        if (!options_.server.empty()) {
            BvSKernel_Startup(hwnd());
            char local[64] = {};
            if (BvSKernel_ConnectToServer(options_.server.c_str(), local))
                loggedIn = login();
        }
        chooser_.saveAnswer = options_.save.empty() ? std::nullopt : std::optional(options_.save);
        AcsryModule& m = acsryModule();
        m.chooser = &chooser_;
        // Every progress report from the library becomes a JSON line, its event name taken from
        // what the library reports.
        m.observer = [](std::string_view event, int value, std::string_view text) {
            printOutputLine("{\"event\":" + jsonText(std::string(event)) + ",\"value\":" + std::to_string(value) +
                            ",\"text\":" + jsonText(std::string(text), true) + "}");
        };
        const int started = BvAcsry_Startup(hwnd());
        BvAcsry_SetUIParenthWnd(notices_->hwnd());
        m.ownUserId = options_.user;
        printOutputLine("{\"event\":\"ready\",\"user\":" + jsonText(options_.user) + ",\"acsry\":" +
                        std::to_string(started) + ",\"loggedIn\":" + std::to_string(loggedIn) + "}");
        // A library that did not start makes start() fail, after the ready line has already told
        // its result.
        return started != 0;
    }

    // The reverse of start: the library first, the server kernel only if it was started, and the
    // notice window last, after the kernel that reports to it.
    void stop()
    {
        BvAcsry_Cleanup();
        if (!options_.server.empty())
            BvSKernel_Cleanup();
        kvo::test::stopClientKernel();
        notices_.reset();
    }

    void queueCommand(std::string line) { commands_.put(hwnd(), WM_DRIVER_COMMAND, std::move(line)); }

    // Each WM_DRIVER_COMMAND takes at most one line from the queue; if take() yields nothing,
    // nothing runs.
    intptr_t onMessage(uint32_t message, uintptr_t, intptr_t) override
    {
        if (message != WM_DRIVER_COMMAND)
            return 0;
        // A command line stands for the user's own hand.
        const kvo::OriginScope user(kvo::EventOrigin::User);
        if (const auto line = commands_.take())
            run(*line);
        return 0;
    }

private:
    // Builds one server frame with the user id and password joined by separator bytes, and counts
    // the login as done only when the exchange succeeds and the reply's sub field is 3; returns 1
    // or 0 for the ready line.
    int login()
    {
        ServerFrame request{};
        request.code = 0x0B;
        request.sub = 1;
        const std::string payload = options_.user + "\x02" + options_.password + "\x03";
        std::memcpy(request.payload, payload.data(), payload.size());
        request.length = uint16_t(payload.size());
        ServerFrame reply{};
        return BvSKernel_ExchangeInfoWithServer(&request, &reply, 0) && reply.sub == 3 ? 1 : 0;
    }

    void error(const std::string& what) { printOutputLine("{\"event\":\"error\",\"what\":" + jsonText(what) + "}"); }

    // Skips the blanks after the words already read and returns the rest of the line, inner spaces
    // kept: for "message bob  hi there", after bob it gives "hi there".
    static std::string rest(std::istringstream& in)
    {
        std::string text;
        std::getline(in >> std::ws, text);
        return text;
    }

    // A linear search of the manager's message windows by key; nullptr when there is no manager or
    // no window with that key.
    MessageDialog* window(int key)
    {
        CAcsryMngrWnd* manager = acsryManager();
        if (!manager)
            return nullptr;
        for (const auto& entry : manager->messageWindows())
            if (entry.key == key)
                return entry.window;
        return nullptr;
    }

    // Prints one "window" line per open message window, then a "windows" line with their count;
    // with no manager it prints nothing at all.
    void listWindows()
    {
        CAcsryMngrWnd* manager = acsryManager();
        if (!manager)
            return;
        for (const auto& entry : manager->messageWindows()) {
            MessageDialog* w = entry.window;
            // Reads a field by its object name, as a line edit or else a plain text edit; a name
            // with neither gives an empty string.
            auto text = [w](const char* name) {
                if (auto* edit = w->findChild<QLineEdit*>(name))
                    return edit->text().toStdString();
                if (auto* edit = w->findChild<QPlainTextEdit*>(name))
                    return edit->toPlainText().toStdString();
                return std::string();
            };
            printOutputLine("{\"event\":\"window\",\"key\":" + std::to_string(entry.key) + ",\"mode\":" +
                            std::to_string(w->mode()) + ",\"user\":" + jsonText(text("userId"), true) +
                            ",\"text\":" + jsonText(text("text"), true) + ",\"date\":" + jsonText(text("date")) +
                            ",\"quote\":" + jsonText(w->quote().toStdString(), true) + "}");
        }
        printOutputLine("{\"event\":\"windows\",\"count\":" + std::to_string(manager->messageWindows().size()) + "}");
    }

    // Lists the mail box folder's regular files by name, sorted so the output does not depend on
    // directory order; a missing or unreadable folder gives an empty list rather than an error.
    void listMailBox()
    {
        std::string files;
        std::error_code ec;
        std::vector<std::string> names;
        for (std::filesystem::directory_iterator it(MailBoxFolder(), ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec))
                names.push_back(it->path().filename().string());
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            files += (files.empty() ? "" : ",") + jsonText(name, true);
        printOutputLine("{\"event\":\"mailbox\",\"folder\":" + jsonText(MailBoxFolder(), true) + ",\"files\":[" + files +
                        "]}");
    }

    // Fills the window's "text" box and presses its "send" button, the same way whichever mode the
    // window is in.
    void sendMessage(MessageDialog* w, const std::string& text)
    {
        w->findChild<QPlainTextEdit*>("text")->setPlainText(QString::fromStdString(text));
        w->findChild<QPushButton*>("send")->click();
    }

    // Reads the command word, then its arguments from the same stream; arguments that are missing
    // keep their initial values (empty or 0).
    void run(const std::string& line)
    {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "connect") {
            std::string address, userId;
            in >> address >> userId;
            BvCKernel_Connect(1, address.c_str(), 0, 1, userId.c_str());
        } else if (command == "message") {
            std::string userId;
            in >> userId;
            const std::string text = rest(in);
            if (!BvAcsry_ShowMessageSendDlg(userId.c_str()))
                return error("no message window");
            // The window just opened is taken to be the last one in the manager's list.
            sendMessage(acsryManager()->messageWindows().back().window, text);
        } else if (command == "windows") {
            listWindows();
        } else if (command == "reply") {
            int key = 0;
            in >> key;
            const std::string text = rest(in);
            MessageDialog* w = window(key);
            if (!w)
                return error("no window " + std::to_string(key));
            // The same button is pressed twice: this press turns the window to a reply, and the
            // one in sendMessage sends it after the text is set.
            w->findChild<QPushButton*>("send")->click(); // Reply
            sendMessage(w, text);
        } else if (command == "close") {
            int key = 0;
            in >> key;
            // An unknown key is ignored without an error line.
            if (MessageDialog* w = window(key))
                w->reject();
        } else if (command == "reject") {
            int on = 0;
            in >> on;
            BvAcsry_SetRejectMessage(on);
        } else if (command == "mail") {
            std::string userId, title;
            in >> userId >> title;
            const std::string body = rest(in);
            // The dialog runs modally: it is filled and sent from inside its own loop.
            QTimer::singleShot(0, [title, body] {
                auto* dialog = dynamic_cast<MailSendDialog*>(QApplication::activeModalWidget());
                if (!dialog)
                    return;
                dialog->findChild<QLineEdit*>("title")->setText(QString::fromStdString(title));
                dialog->findChild<QPlainTextEdit*>("body")->setPlainText(QString::fromStdString(body));
                dialog->findChild<QPushButton*>("send")->click();
                // If Send left the dialog open, it is dismissed, so the modal call returns and
                // later commands can run.
                if (dialog->isVisible())
                    dialog->reject();
            });
            BvAcsry_ShowMailSendDlg(userId.c_str());
        } else if (command == "mailbox") {
            BvAcsry_ShowMailManager();
            listMailBox();
        } else if (command == "getmail") {
            CAcsryMngrWnd* manager = acsryManager();
            if (!manager || !manager->mailBox())
                return error("the mail box is not open");
            manager->mailBox()->findChild<QPushButton*>("getMail")->click();
            listMailBox();
        } else if (command == "sendfile") {
            int slot = 0, mode = 0;
            std::string path;
            in >> slot >> path >> mode;
            // Set before the dialog opens so that its Select button receives this path from the
            // chooser; a missing MODE reads as 0, the file dialog.
            chooser_.openAnswer = path;
            if (!(mode ? BvAcsry_ShowFileSendPresentDlg(slot) : BvAcsry_ShowFileSendDlg(slot)) ||
                !acsryManager()->fileSendDialog())
                return error("no file send dialog");
            FileSendDialog* dialog = acsryManager()->fileSendDialog();
            dialog->findChild<QPushButton*>("select")->click();
            dialog->findChild<QPushButton*>("send")->click();
        } else if (command == "firstmsg") {
            std::string userId;
            in >> userId;
            const std::string text = rest(in);
            // The entry holds the user id at its start and the text at offset
            // FIRST_MESSAGE_ID_SIZE; the zeroed buffer and the id copy's length limit leave the id
            // terminated.
            char entry[FIRST_MESSAGE_ENTRY_SIZE] = {};
            std::strncpy(entry, userId.c_str(), FIRST_MESSAGE_ID_SIZE - 1);
            std::strncpy(entry + FIRST_MESSAGE_ID_SIZE, text.c_str(), 2046);
            printOutputLine("{\"event\":\"firstmsg\",\"result\":" + std::to_string(BvAcsry_PutFirstMsg(entry)) + "}");
        } else if (command == "takefirst") {
            char entry[FIRST_MESSAGE_ENTRY_SIZE] = {};
            const int more = BvAcsry_GetFirstMsg(entry);
            // Terminators are forced at the end of the id field and of the entry, so both printed
            // strings end inside the buffer even if the library filled a field completely.
            entry[FIRST_MESSAGE_ID_SIZE - 1] = 0;
            entry[sizeof entry - 1] = 0;
            printOutputLine("{\"event\":\"first\",\"user\":" + jsonText(entry) + ",\"text\":" +
                            jsonText(entry + FIRST_MESSAGE_ID_SIZE) + ",\"more\":" + std::to_string(more) + "}");
        } else if (command == "quit") {
            // The library and kernels are shut down before the loop is asked to quit, so they stop
            // while the event loop still runs.
            stop();
            printOutputLine("{\"event\":\"quit\"}");
            QCoreApplication::quit();
        } else if (!command.empty()) {
            // An empty line is skipped silently; only a non-empty unknown word gives an error.
            error("unknown command " + command);
        }
    }

    Options options_;
    std::unique_ptr<kvo::test::NoticeWindow> notices_;
    DriverChooser chooser_;
    kvo::test::CommandQueue commands_;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    // The lambda takes the four flags that are specific to this driver: it returns true when it
    // has used the word and false for any other.
    const auto status = kvo::test::readClientOptions(argc, argv, "acsry_driver", kHelp, options,
                                                     [&](const std::string& a, const kvo::test::NextWord& next) {
        if (a == "--password")
            options.password = next();
        else if (a == "--server")
            options.server = next();
        else if (a == "--save")
            options.save = next();
        else if (a == "--accept-files")
            options.acceptFiles = true;
        else
            return false;
        return true;
    });
    // A value here means main exits with it before any Qt object is created.
    if (status)
        return *status;
    QApplication app(argc, argv);
    // The driver runs until told to quit, whichever of the library's windows is open.
    app.setQuitOnLastWindowClosed(false);
    DriverPrompter prompter(options.acceptFiles);
    kvo::setPrompter(&prompter);
    Driver driver(options);
    return kvo::test::runClientDriver(app, driver, false);
}
