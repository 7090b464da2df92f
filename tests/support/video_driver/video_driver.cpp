// video_driver: one kavuno client's peer kernel and video library in a process of its own, its
// camera the virtual test pattern, for scenario tests and benchmarks. It plays the main
// program's part (starts the kernel and the library under a hub window, connects the camera),
// connects to peers when told and sets the selective (private) send. See --help.
#include "json_text.h"
#include "kvo/peer_messages.h"
#include "kvo/prompter.h"
#include "kvo/window.h"
#include "kvoCKernel.h"
#include "kvoVideo.h"
#include "command_queue.h"
#include "program_input.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

using kvo::test::jsonText;
using kvo::test::printOutputLine;

constexpr uint32_t WM_DRIVER_COMMAND = kvo::WM_USER + 1;

const char* const kHelp =
    "video_driver: one kavuno client's peer kernel and video library, the camera a virtual\n"
    "test pattern (four colour bars: red, green, blue, white).\n"
    "Options:\n"
    "  --bind ADDR      local address of every socket (KAVUNO_BIND_ADDRESS), e.g. 127.0.0.2\n"
    "  --user ID        own user id (default driver)\n"
    "  --alias NAME     own alias (default the user id)\n"
    "  --home DIR       program folder (KAVUNO_HOME)\n"
    "Commands on stdin, one per line:\n"
    "  connect ADDRESS USERID   connect to a peer (connect mode 1)\n"
    "  private USERID 0|1       the selective send flag of that peer's slot\n"
    "  quit\n"
    "Output, one JSON object per line: ready (camera: 1 when connected), notice (name), error.";

struct Options {
    std::string bind, user = "driver", alias, home;
};

class Driver : public kvo::HiddenWindow {
public:
    explicit Driver(const Options& options) : options_(options) {}

    bool start()
    {
        if (!BvCKernel_Startup(hwnd()))
            return false;
        const std::string alias = options_.alias.empty() ? options_.user : options_.alias;
        BvCKernel_SetMyselfInfo(alias.c_str(), options_.user.c_str(), options_.bind.c_str());
        BvCKernel_SetAutoAnswer(1);
        BvCKernel_SetCommMngrhWnd(hwnd());
        BvVideo_SetUIParenthWnd(hwnd());
        const int started = BvVideo_Startup(hwnd());
        const int camera = started && BvVideo_CreateCapVideoWindow(hwnd()) && BvVideo_ConnectCapVideoWindow(0, 0);
        printOutputLine("{\"event\":\"ready\",\"user\":" + jsonText(options_.user) + ",\"video\":" +
                        std::to_string(started) + ",\"camera\":" + std::to_string(camera) + "}");
        return started != 0;
    }
    void stop()
    {
        BvVideo_Cleanup();
        BvCKernel_SetCommMngrhWnd(0);
        BvCKernel_Cleanup();
    }
    void queueCommand(std::string line)
    {
        commands_.put(hwnd(), WM_DRIVER_COMMAND, std::move(line));
    }
    intptr_t onMessage(uint32_t message, uintptr_t, intptr_t lParam) override
    {
        if (message == WM_COMMMNGR_REQUEST_ANSWERED || message == WM_COMMMNGR_PEERS_CHANGED) {
            printOutputLine(std::string("{\"event\":\"notice\",\"name\":\"") +
                            (message == WM_COMMMNGR_REQUEST_ANSWERED ? "COMMMNGR_REQUEST_ANSWERED"
                                                                     : "COMMMNGR_PEERS_CHANGED") +
                            "\",\"lParam\":" + std::to_string(lParam) + "}");
            return 0;
        }
        if (message != WM_DRIVER_COMMAND)
            return 0;
        if (const auto line = commands_.take())
            run(*line);
        return 0;
    }

private:
    void run(const std::string& line)
    {
        std::istringstream in(line);
        std::string command, arg1, arg2;
        in >> command >> arg1 >> arg2;
        if (command == "connect") {
            BvCKernel_Connect(1, arg1.c_str(), 0, 1, arg2.c_str());
        } else if (command == "private") {
            RemoteClientStatusTable table{};
            BvCKernel_GetCurRmtClntCnctStatus(&table);
            for (int slot = 0; slot < MAX_REMOTE_CLIENTS; ++slot)
                if (table.slot[slot].connected && arg1 == table.slot[slot].userId)
                    return BvVideo_SetSelectiveSendInfo(slot, std::atoi(arg2.c_str()));
            printOutputLine("{\"event\":\"error\",\"what\":" + jsonText("no peer " + arg1) + "}");
        } else if (command == "quit") {
            stop();
            printOutputLine("{\"event\":\"quit\"}");
            QCoreApplication::quit();
        } else if (!command.empty()) {
            printOutputLine("{\"event\":\"error\",\"what\":" + jsonText("unknown command " + command) + "}");
        }
    }
    Options options_;
    kvo::test::CommandQueue commands_;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    const auto status = kvo::test::readOptions(argc, argv, "video_driver", [] { std::puts(kHelp); },
                                               [&](const std::string& a, const kvo::test::NextWord& next) {
        if (a == "--bind")
            options.bind = next();
        else if (a == "--user")
            options.user = next();
        else if (a == "--alias")
            options.alias = next();
        else if (a == "--home")
            options.home = next();
        else
            return false;
        return true;
    });
    if (status)
        return *status;
    if (!options.bind.empty())
        setenv("KAVUNO_BIND_ADDRESS", options.bind.c_str(), 1);
    if (!options.home.empty())
        setenv("KAVUNO_HOME", options.home.c_str(), 1);
    setenv("KAVUNO_VIDEO_BACKEND", "virtual", 1);

    QApplication app(argc, argv);
    kvo::ScriptedPrompter prompter; // message boxes are answered OK
    kvo::setPrompter(&prompter);
    Driver driver(options);
    std::thread input([&driver] {
        kvo::test::readInputLines([&driver](const std::string& line) { driver.queueCommand(line); });
        driver.queueCommand("quit");
    });
    input.detach();
    if (!driver.start())
        return 1;
    const int result = app.exec();
    kvo::setPrompter(nullptr);
    return result;
}
