// head_driver: one kavuno client's peer kernel and camera head library in a process of its own,
// for scenario tests and demonstrations. It plays the main program's part (the ten head
// records, the hub and remote-control windows), optionally with a simulated head of its own on
// a pseudo-terminal, and reports the notices the library posts as JSON lines. See --help.
#include "json_text.h"
#include "kvo/ini.h"
#include "kvo/peer_messages.h"
#include "kvo/program_path.h"
#include "kvo/prompter.h"
#include "kvo/window.h"
#include "kvoCKernel.h"
#include "kvoRemoteCon.h"
#include "client_driver.h"
#include "command_queue.h"
#include "program_input.h"
#include "rmtcon_library.h"
#include "simulated_head.h"
#include "camera/camera_dialogs.h"
#include "kvo/skin/skin_resources.h"

#include <QApplication>
#include <QRadioButton>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

using kvo::test::jsonText;
using kvo::test::printOutputLine;

constexpr uint32_t WM_DRIVER_COMMAND = kvo::WM_USER + 1;

const char* const kHelp =
    "head_driver: one kavuno client's peer kernel and camera head library in a process of its own.\n"
    "Options:\n"
    "  --bind ADDR        local address of every socket (KAVUNO_BIND_ADDRESS), e.g. 127.0.0.2\n"
    "  --user ID          own user id (default driver)\n"
    "  --home DIR         program folder (KAVUNO_HOME)\n"
    "  --sim-head         run a simulated head on a pseudo-terminal and use it as the own head\n"
    "  --device PATH      the own head's device file (e.g. the one sim_head printed)\n"
    "  --allow PASSWORD   let peers control the own head with this password\n"
    "  --dialogs          show the Connect and Configuration dialogs and message boxes to a\n"
    "                     person instead of answering them from the commands\n"
    "Commands on stdin, one per line:\n"
    "  connect ADDRESS USERID     connect to a peer (connect mode 1)\n"
    "  peers                      the connected peers' slots and user ids\n"
    "  control SLOT [PASSWORD]    ask to control that peer's head (PASSWORD: the Connect dialog's\n"
    "                             answer; none with --dialogs: the dialog asks)\n"
    "  configure [PORT ALLOW PASSWORD]  the Configuration dialog (its answers, without --dialogs)\n"
    "  move SLOT TILT PAN         smooth move of that peer's head (SLOT -1: the own head)\n"
    "  command SLOT N             run record command N (0..14) on that head\n"
    "  release                    end the control of the own head (BvRmtCon_CtlDisconnect)\n"
    "  state                      the own head's record (and the simulated head's state)\n"
    "  dialog INDEX               open the main program's camera control dialog of a dialog\n"
    "                             index (0..8 the peer in that slot, 9 the own head)\n"
    "  press INDEX BUTTON STEP    in that dialog choose STEP (1..3) and click direction BUTTON\n"
    "                             (0 left, 1 right, 2 up, 3 down, 4 centre)\n"
    "  quit\n"
    "Output, one JSON object per line: ready, notice (name, wParam, lParam), position (head,\n"
    "tilt, pan), peers, state, pressed (index, command, step), error.";

struct Options : kvo::test::ClientOptions {
    std::string device, allow;
    bool simHead = false;
    bool dialogs = false;
};

class Driver : public kvo::HiddenWindow {
public:
    // Each record starts with no pending command (-1), step 1, a 20 ms move tick, no preset, and
    // this window as the target of its notices, all set before start hands the array to the
    // library.
    explicit Driver(const Options& options) : options_(options)
    {
        for (CameraHeadRecord& r : records_) {
            r.command = -1;
            r.step = 1;
            r.moveTickMs = 20;
            r.presetIndex = -1;
            r.notifyWnd = int32_t(hwnd());
        }
    }

    // Settings files are written before the kernel and library start, and the head controller is
    // started only when BvRmtCon_Startup returned nonzero and a device is known. A failing
    // simulated head or kernel returns false before the ready line is printed; after that the
    // ready line always appears, even when startup failed.
    bool start()
    {
        if (options_.simHead) {
            head_ = std::make_unique<kvo::test::SimulatedHead>();
            if (!head_->ok())
                return false;
            // The pseudo-terminal's path replaces the device, so --sim-head wins over --device.
            options_.device = head_->path();
        }
        const std::string ini = GetProgramPath(FOLDER_CONFIG) + "kavuno_user.ini";
        // The config folder is created first so that the profile write below has a folder to write
        // into.
        std::filesystem::create_directories(GetProgramPath(FOLDER_CONFIG));
        if (!options_.device.empty())
            kvo::writeProfileString("Swivlet", "Device", options_.device, ini);
        // With --allow the own head's settings are saved with port 1, remote control allowed and
        // the given password, before the library starts.
        if (!options_.allow.empty()) {
            kvo::head::HeadSettings s;
            s.port = 1;
            s.allowRemote = 1;
            s.setPassword(options_.allow);
            kvo::head::saveHeadSettings(s, kvo::head::defaultHeadSettingsFiles());
        }
        // Without --dialogs the Connect dialog is answered with password_, read at the moment the
        // dialog asks, so each control line must set it before calling BvRmtCon_ConnectRmtControl.
        if (!options_.dialogs)
            kvo::head::rmtConModule().connectDialog = [this]() -> std::optional<std::string> { return password_; };
        if (!kvo::test::startClientKernel(hwnd(), options_, hwnd()))
            return false;
        BvRmtCon_SetUIParenthWnd(hwnd());
        BvRmtCon_SetLocRmtControlhWnd(hwnd());
        const int started = BvRmtCon_Startup(hwnd());
        // head stays 0 unless the controller was started; both started and head go into the ready
        // line.
        int head = 0;
        if (started && !options_.device.empty())
            head = BvRmtCon_StartController(records_);
        printOutputLine("{\"event\":\"ready\",\"user\":" + jsonText(options_.user) + ",\"started\":" +
                        std::to_string(started) + ",\"head\":" + std::to_string(head) + "}");
        return started != 0;
    }

    // Closes every open camera dialog first, then cleans up the library, stops the kernel and only
    // then drops the simulated head, the reverse of the order start uses.
    void stop()
    {
        for (auto*& dialog : dialogs_) {
            kvo::app::camera::closeCameraControlDialog(dialog);
            dialog = nullptr;
        }
        BvRmtCon_Cleanup();
        kvo::test::stopClientKernel();
        head_.reset();
    }

    // commands_.put gets this window and WM_DRIVER_COMMAND along with the line, so the line is run
    // later by runNext on the window's thread rather than by the caller.
    void queueCommand(std::string line)
    {
        commands_.put(hwnd(), WM_DRIVER_COMMAND, std::move(line));
    }

    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        switch (message) {
        case WM_DRIVER_COMMAND: runNext(); break;
        // Every record is compared with the last reported pair, so one message can print several
        // position lines or none. The head number is the slot: record 0 prints as -1, record 3 as
        // 2. Because reported_ starts at 0, 0, a head resting at tilt 0, pan 0 prints nothing
        // until it moves.
        case 0x91FA: // a head's position changed: which one is read from the records
            for (int i = 0; i < KVO_HEAD_RECORDS; ++i) {
                if (records_[i].currentTilt != reported_[i].first || records_[i].currentPan != reported_[i].second) {
                    reported_[i] = {records_[i].currentTilt, records_[i].currentPan};
                    printOutputLine("{\"event\":\"position\",\"head\":" + std::to_string(i - 1) + ",\"tilt\":" +
                                    std::to_string(records_[i].currentTilt) + ",\"pan\":" +
                                    std::to_string(records_[i].currentPan) + "}");
                }
            }
            break;
        case WM_HUB_HEAD_MOVING: notice("HUB_HEAD_MOVING", wParam, lParam); break;
        case 0x91FC: notice("RMTCONREQ_CONNECT_RESULT", wParam, lParam); break;
        case 0x91FD: notice("LOCRMTCON_CONTROLLER_CHANGED", wParam, lParam); break;
        case WM_COMMMNGR_REQUEST_ANSWERED: notice("COMMMNGR_REQUEST_ANSWERED", wParam, lParam); break;
        case WM_COMMMNGR_REQUEST_CLOSED: notice("COMMMNGR_REQUEST_CLOSED", wParam, lParam); break;
        default: break;
        }
        // Every message, handled or not, returns 0.
        return 0;
    }

private:
    // wParam is printed unsigned and lParam signed, both as plain decimal numbers.
    void notice(const char* name, uintptr_t wParam, intptr_t lParam)
    {
        printOutputLine(std::string("{\"event\":\"notice\",\"name\":\"") + name + "\",\"wParam\":" +
                        std::to_string(wParam) + ",\"lParam\":" + std::to_string(lParam) + "}");
    }
    void error(const std::string& what) { printOutputLine("{\"event\":\"error\",\"what\":" + jsonText(what) + "}"); }

    // One line is taken per posted message; if take yields nothing the message does nothing. The
    // OriginScope lasts for the whole of run, so every call the line triggers is marked as coming
    // from the user.
    void runNext()
    {
        // A command line stands for the user's own hand.
        const kvo::OriginScope user(kvo::EventOrigin::User);
        if (const auto line = commands_.take())
            run(*line);
    }

    // Slot -1 maps to record 0, the own head, and slots 0..8 to records 1..9; any other slot gives
    // null, which move and command report as an error.
    CameraHeadRecord* headOf(int slot) { return slot >= -1 && slot < 9 ? &records_[slot + 1] : nullptr; }

    void run(const std::string& line)
    {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "connect") {
            std::string address, user;
            in >> address >> user;
            // Connect mode 1, as the help states, with the peer's address and user id from the
            // line.
            BvCKernel_Connect(1, address.c_str(), 0, 1, user.c_str());
        } else if (command == "peers") {
            std::string list;
            for (int slot = 0; slot < 9; ++slot) {
                // The buffer is zeroed so a slot that gets no user id reads as empty and is left
                // out of the list.
                char id[64] = {};
                BvCKernel_GetRemoteClientUserID(slot, id);
                if (id[0])
                    list += std::string(list.empty() ? "" : ",") + "{\"slot\":" + std::to_string(slot) +
                            ",\"user\":" + jsonText(id) + "}";
            }
            printOutputLine("{\"event\":\"peers\",\"peers\":[" + list + "]}");
        } else if (command == "control") {
            int slot = -1;
            std::string password;
            in >> slot >> password;
            // A missing password word stores an empty string, not an empty optional, so the
            // Connect dialog is then answered with "".
            password_ = password;
            BvRmtCon_ConnectRmtControl(hwnd(), slot);
        } else if (command == "move" || command == "command") {
            // slot starts at -2 so that a line without a slot number fails headOf and prints an
            // error.
            int slot = -2, a = 0, b = 0;
            in >> slot >> a >> b;
            CameraHeadRecord* r = headOf(slot);
            if (!r)
                return error("no such head");
            // The target pair with command 11 is what the help calls a smooth move; "move 2 10 -5"
            // sets records_[3] to tilt 10, pan -5.
            if (command == "move") {
                r->targetTilt = a;
                r->targetPan = b;
                r->command = 11;
            } else {
                r->command = a;
            }
            // The whole record array goes along with the slot, and the library reads the command
            // from the slot's record.
            BvRmtCon_SendCommand(slot, records_);
        } else if (command == "configure") {
            // Without --dialogs the Configuration dialog is replaced by a lambda holding copies of
            // the parsed answers; with allow 0 or no password the stored password stays as it was,
            // and the returned port is the dialog's answer. With --dialogs a person answers
            // instead.
            if (!options_.dialogs) {
                int port = -1, allow = 0;
                std::string password;
                in >> port >> allow >> password;
                kvo::head::rmtConModule().configDialog = [=](kvo::head::HeadSettings& s) {
                    s.allowRemote = allow;
                    if (allow && !password.empty())
                        s.setPassword(password);
                    return port;
                };
            }
            BvRmtCon_ChangeControllerPort();
            int port = 0, allow = 0;
            // Reads back what the library now holds, so the configured line shows the port and
            // allow flag in effect, not the parsed ones.
            BvRmtCon_GetCurControllerPort(&port, &allow, nullptr);
            printOutputLine("{\"event\":\"configured\",\"port\":" + std::to_string(port) + ",\"allow\":" +
                            std::to_string(allow) + "}");
        } else if (command == "dialog") {
            int index = -1;
            in >> index;
            // Index 0..8 is a peer slot and 9 the own head; only one dialog per index may be open,
            // and the host's closed callback clears the entry so that index can be opened again.
            if (index < 0 || index > 9 || dialogs_[index])
                return error("no such dialog index, or open already");
            kvo::app::camera::CameraDialogHost host;
            host.records = records_;
            // The dialog sends its commands through the library with the same record array this
            // driver reports from.
            host.sendCommand = [](int head, CameraHeadRecord* records) { return BvRmtCon_SendCommand(head, records); };
            host.setLocalControlWnd = [](KvoHWnd w) { BvRmtCon_SetLocRmtControlhWnd(w); };
            host.closed = [this](int i) { dialogs_[i] = nullptr; };
            dialogs_[index] = kvo::app::camera::openCameraControlDialog(index, host);
        } else if (command == "press") {
            int index = -1, button = -1, step = 1;
            in >> index >> button >> step;
            // Checks every parsed value against the help's ranges before any widget is touched.
            if (index < 0 || index > 9 || !dialogs_[index] || button < 0 || button > 4 || step < 1 || step > 3)
                return error("no such dialog, button or step");
            auto* dialog = dialogs_[index];
            // The step radio button is found by object name, "c" followed by 1204 + step; step 2
            // gives "c1206".
            QTest::mouseClick(dialog->findChild<QRadioButton*>(QStringLiteral("c%1").arg(1204 + step)), Qt::LeftButton);
            QWidget* target = dialog->DirectionButton(button);
            // Press and release at the button's centre make one click, after which the dialog's
            // record is printed to show which command and step the click left in it.
            QTest::mousePress(target, Qt::LeftButton, {}, target->rect().center());
            QTest::mouseRelease(target, Qt::LeftButton, {}, target->rect().center());
            const CameraHeadRecord& r = dialog->Record();
            printOutputLine("{\"event\":\"pressed\",\"index\":" + std::to_string(index) + ",\"command\":" +
                            std::to_string(r.command) + ",\"step\":" + std::to_string(r.step) + "}");
        } else if (command == "release") {
            BvRmtCon_CtlDisconnect();
        } else if (command == "state") {
            // The sim fields appear only with --sim-head, so a test can compare the library's
            // record 0 with the simulated head's own position.
            std::string sim;
            if (head_) {
                const auto s = head_->state();
                sim = ",\"simTilt\":" + std::to_string(s.tilt) + ",\"simPan\":" + std::to_string(s.pan);
            }
            printOutputLine("{\"event\":\"state\",\"tilt\":" + std::to_string(records_[0].currentTilt) + ",\"pan\":" +
                            std::to_string(records_[0].currentPan) + ",\"tiltCentre\":" +
                            std::to_string(records_[0].tiltCentre) + ",\"panCentre\":" +
                            std::to_string(records_[0].panCentre) + sim + "}");
        } else if (command == "quit") {
            // stop runs before the quit line and before the event loop ends, so everything is shut
            // down by the time the line appears.
            stop();
            printOutputLine("{\"event\":\"quit\"}");
            QCoreApplication::quit();
        } else if (!command.empty()) {
            error("unknown command " + command);
        }
    }

    Options options_;
    std::unique_ptr<kvo::test::SimulatedHead> head_;
    // Index 0 is the own head and index slot + 1 a peer's; the library and the dialogs are given
    // this array, so it must outlive them.
    CameraHeadRecord records_[KVO_HEAD_RECORDS]{};
    // One dialog per dialog index 0..9, null while that index has none open.
    kvo::app::camera::CCameraControlDlg* dialogs_[10]{};
    // Last printed tilt and pan per record, used to print only records whose position changed.
    std::pair<int, int> reported_[KVO_HEAD_RECORDS]{};
    // Empty until the first control line.
    std::optional<std::string> password_;
    // Holds the lines queued by queueCommand until runNext takes them.
    kvo::test::CommandQueue commands_;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    // The callback takes the driver's own flags and returns false for any other word, leaving it
    // to readClientOptions; a status with a value ends main before any Qt object exists.
    const auto status = kvo::test::readClientOptions(argc, argv, "head_driver", kHelp, options,
                                                     [&](const std::string& a, const kvo::test::NextWord& next) {
        if (a == "--device")
            options.device = next();
        else if (a == "--allow")
            options.allow = next();
        else if (a == "--sim-head")
            options.simHead = true;
        else if (a == "--dialogs")
            options.dialogs = true;
        else
            return false;
        return true;
    });
    if (status)
        return *status;
    QApplication app(argc, argv);
    kvo::skin::setResourceModule(QStringLiteral("app"));
    Driver driver(options);
    // With --dialogs the camera head's own dialogs show and wait for a person.
    return kvo::test::runClientDriver(app, driver, !options.dialogs);
}
