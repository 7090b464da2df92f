#pragma once
// What every client driver (one kavuno client's peer kernel and a feature library in a process
// of its own) does the same way: its common options, the peer kernel started as the main
// program would start it, the connection notices printed for the scenarios, and the event
// loop fed by the standard input. Header-only, like program_input.h.
#include "kvo/peer_messages.h"
#include "kvo/prompter.h"
#include "kvo/window.h"
#include "kvoCKernel.h"
#include "program_input.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace kvo::test {

// The options every client driver takes; a driver's own options extend it.
struct ClientOptions {
    std::string bind, user = "driver", home;
};

// Reads --bind, --user and --home into client and hands every other option to take, then
// points the sockets' address and the program folder at what was given. The result is as
// readOptions's.
inline std::optional<int> readClientOptions(int argc, char** argv, const char* program, const char* help,
                                            ClientOptions& client,
                                            const std::function<bool(const std::string&, const NextWord&)>& take = {})
{
    const auto status = readOptions(argc, argv, program, [help] { std::puts(help); },
                                    [&](const std::string& option, const NextWord& next) {
        if (option == "--bind")
            client.bind = next();
        else if (option == "--user")
            client.user = next();
        else if (option == "--home")
            client.home = next();
        else
            return take ? take(option, next) : false;
        return true;
    });
    if (status)
        return status;
    if (!client.bind.empty())
        setenv("KAVUNO_BIND_ADDRESS", client.bind.c_str(), 1);
    if (!client.home.empty())
        setenv("KAVUNO_HOME", client.home.c_str(), 1);
    return std::nullopt;
}

inline void printNotice(const char* name, intptr_t lParam)
{
    printOutputLine(std::string("{\"event\":\"notice\",\"name\":\"") + name + "\",\"lParam\":" + std::to_string(lParam) +
                    "}");
}

// The name of a connection notice the peer kernel gives the community manager; null for others.
inline const char* connectionNoticeName(uint32_t message)
{
    return message == WM_COMMMNGR_REQUEST_ANSWERED ? "COMMMNGR_REQUEST_ANSWERED"
           : message == WM_COMMMNGR_REQUEST_CLOSED ? "COMMMNGR_REQUEST_CLOSED"
           : message == WM_COMMMNGR_PEERS_CHANGED  ? "COMMMNGR_PEERS_CHANGED"
                                                   : nullptr;
}

// Prints the connection notices a scenario waits for, and those that more() names.
class NoticeWindow : public kvo::HiddenWindow {
public:
    using Names = const char* (*)(uint32_t message);
    explicit NoticeWindow(KvoHWnd parent, Names more = nullptr) : HiddenWindow(parent), more_(more) {}
    intptr_t onMessage(uint32_t message, uintptr_t, intptr_t lParam) override
    {
        const char* name = connectionNoticeName(message);
        if (!name && more_)
            name = more_(message);
        if (name)
            printNotice(name, lParam);
        return 0;
    }

private:
    Names more_;
};

// Starts the peer kernel under owner as the user of the options, answering requests by itself
// and telling its connection notices to commWindow. False when the kernel did not start.
inline bool startClientKernel(KvoHWnd owner, const ClientOptions& options, KvoHWnd commWindow,
                              const std::string& alias = {})
{
    if (!BvCKernel_Startup(owner))
        return false;
    const std::string& shown = alias.empty() ? options.user : alias;
    BvCKernel_SetMyselfInfo(shown.c_str(), options.user.c_str(), options.bind.c_str());
    BvCKernel_SetAutoAnswer(1);
    BvCKernel_SetCommMngrhWnd(commWindow);
    return true;
}

inline void stopClientKernel()
{
    BvCKernel_SetCommMngrhWnd(0);
    BvCKernel_Cleanup();
}

// Runs the driver until it quits: each line of the standard input goes to
// driver.queueCommand, and message boxes are answered OK unless the driver shows them.
template <class Driver>
int runClientDriver(QApplication& app, Driver& driver, bool answerPrompts = true)
{
    kvo::ScriptedPrompter prompter;
    if (answerPrompts)
        kvo::setPrompter(&prompter);
    const InputLines input([&driver](const std::string& line) { driver.queueCommand(line); });
    const int result = driver.start() ? app.exec() : 1;
    kvo::setPrompter(nullptr);
    return result;
}

} // namespace kvo::test
