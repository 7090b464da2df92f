// voice_driver: one kavuno client's peer kernel and voice library in a process of its own, for
// scenario tests and demonstrations. It plays the main program's part (starts the kernel and the
// voice library under a hub window), connects to peers when told and sets what the user sets:
// talking, whispering to one peer. The wave devices are the virtual ones: the microphone plays a
// WAV file and the speaker writes one. See --help.
#include "json_text.h"
#include "kvo/peer_messages.h"
#include "kvo/prompter.h"
#include "kvo/window.h"
#include "kvoAudio.h"
#include "kvoCKernel.h"
#include "client_driver.h"
#include "command_queue.h"
#include "program_input.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

using kvo::test::jsonText;
using kvo::test::printOutputLine;

// Posted to the driver's own window by queueCommand; onMessage runs one queued line per message.
constexpr uint32_t WM_DRIVER_COMMAND = kvo::WM_USER + 1;

const char* const kHelp =
    "voice_driver: one kavuno client's peer kernel and voice library in a process of its own.\n"
    "Options:\n"
    "  --bind ADDR        local address of every socket (KAVUNO_BIND_ADDRESS), e.g. 127.0.0.2\n"
    "  --user ID          own user id (default driver)\n"
    "  --home DIR         program folder (KAVUNO_HOME)\n"
    "  --microphone WAV   what the virtual microphone hears, looped (default silence)\n"
    "  --speaker WAV      where the virtual speaker writes (default discarded)\n"
    "Commands on stdin, one per line:\n"
    "  connect ADDRESS USERID   connect to a peer (connect mode 1)\n"
    "  talk on|off              the user's send flag (voice activation off)\n"
    "  whisper USERID           send only to that peer\n"
    "  everyone                 send to every peer again\n"
    "  mic restart              closes and opens the microphone again: its file plays from the\n"
    "                           start; says when (monotonic microseconds) around the opening\n"
    "  peers                    the user id of each slot\n"
    "  quit\n"
    "Output, one JSON object per line: ready, notice (name, lParam) for the connection and voice\n"
    "notices, peers (slots), error.";

// The mic command's before and after times come from this steady clock in microseconds.
long long monotonicMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Both paths stay empty unless given; main passes them on through the environment.
struct Options : kvo::test::ClientOptions {
    std::string microphone, speaker;
};

// The voice library's notices to the hub.
const char* noticeName(uint32_t message)
{
    // Gives null for any message that is not one of these six voice notices.
    switch (message) {
    case WM_HUB_AUDIO_PRIVATE_CHANGED: return "HUB_AUDIO_PRIVATE_CHANGED";
    case WM_HUB_AUDIO_DEVICES_OPENED: return "HUB_AUDIO_DEVICES_OPENED";
    case WM_HUB_AUDIO_DEVICES_FAILED: return "HUB_AUDIO_DEVICES_FAILED";
    case WM_HUB_AUDIO_FILE_PLAYED: return "HUB_AUDIO_FILE_PLAYED";
    case WM_HUB_AUDIO_STATE: return "HUB_AUDIO_STATE";
    case WM_HUB_AUDIO_FIRST_DATA: return "HUB_AUDIO_FIRST_DATA";
    default: return nullptr;
    }
}

class Driver : public kvo::HiddenWindow {
public:
    explicit Driver(const Options& options) : options_(options) {}

    // The notice window is made first because its handle is the kernel's notice target and, after
    // startup, the voice library's UI parent. Ready is printed once the kernel has started, and
    // only a failed voice start returns false.
    bool start()
    {
        notices_ = std::make_unique<kvo::test::NoticeWindow>(hwnd(), noticeName);
        if (!kvo::test::startClientKernel(hwnd(), options_, notices_->hwnd()))
            return false;
        const int started = BvAudio_Startup(hwnd());
        BvAudio_SetUIParenthWnd(notices_->hwnd());
        printOutputLine("{\"event\":\"ready\",\"user\":" + jsonText(options_.user) + ",\"audio\":" +
                        std::to_string(started) + "}");
        return started != 0;
    }

    // Undoes start in reverse: the library, then the kernel, and the notice window last, since
    // both were given its handle.
    void stop()
    {
        BvAudio_Cleanup();
        kvo::test::stopClientKernel();
        notices_.reset();
    }

    void queueCommand(std::string line)
    {
        commands_.put(hwnd(), WM_DRIVER_COMMAND, std::move(line));
    }

    // Notices go to the notice window, so this handler only runs command lines, one per message.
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
    void error(const std::string& what) { printOutputLine("{\"event\":\"error\",\"what\":" + jsonText(what) + "}"); }

    // Asks the kernel for the user id of each of slots 0 to 8. The buffer is zeroed and strnlen
    // stops at its 64 bytes, so an id that fills the buffer still forms a string. Returns the
    // first matching slot, or -1 when none matches.
    int slotOf(const std::string& user)
    {
        for (int slot = 0; slot < 9; ++slot) {
            char id[64] = {};
            BvCKernel_GetRemoteClientUserID(slot, id);
            if (user == std::string(id, strnlen(id, sizeof id)))
                return slot;
        }
        return -1;
    }

    void run(const std::string& line)
    {
        std::istringstream in(line);
        std::string command, arg1, arg2;
        in >> command >> arg1 >> arg2;
        if (command == "connect") {
            BvCKernel_Connect(1, arg1.c_str(), 0, 1, arg2.c_str());
        } else if (command == "talk") {
            // Any word other than "on", a missing word included, turns sending off.
            BvAudio_SetAudioCapFlag(arg1 == "on" ? 1 : 0, 0);
        } else if (command == "whisper") {
            const int slot = slotOf(arg1);
            if (slot < 0)
                return error("no peer " + arg1);
            // Every slot's flag is written, so only the chosen peer is sent to. For example, a
            // peer in slot 2 gives flags 0,0,1,0,0,0,0,0,0.
            for (int s = 0; s < 9; ++s)
                BvAudio_SetSelectiveSendInfo(s, s == slot ? 1 : 0);
        } else if (command == "everyone") {
            for (int s = 0; s < 9; ++s)
                BvAudio_SetSelectiveSendInfo(s, 0);
        } else if (command == "mic" && arg1 == "restart") {
            // The reopened microphone's first sample is spoken between the two times: a
            // latency measure lines its file's positions up with the clock with them.
            BvAudio_StopAudioRecording();
            // Only the opening is timed, not the stop before it.
            const long long before = monotonicMicros();
            const int opened = BvAudio_StartAudioRecording();
            const long long after = monotonicMicros();
            printOutputLine("{\"event\":\"mic\",\"opened\":" + std::to_string(opened) + ",\"before\":" +
                            std::to_string(before) + ",\"after\":" + std::to_string(after) + "}");
        } else if (command == "peers") {
            // Nine entries in slot order, a comma before each but the first, and each slot's id as
            // the kernel gives it.
            std::string list;
            for (int slot = 0; slot < 9; ++slot) {
                char id[64] = {};
                BvCKernel_GetRemoteClientUserID(slot, id);
                list += std::string(slot ? "," : "") + jsonText(std::string(id, strnlen(id, sizeof id)));
            }
            printOutputLine("{\"event\":\"peers\",\"slots\":[" + list + "]}");
        } else if (command == "quit") {
            // A second quit does nothing, so stop never runs twice.
            if (stopped_)
                return;
            stopped_ = true;
            stop();
            printOutputLine("{\"event\":\"quit\"}");
            QCoreApplication::quit();
        } else if (!command.empty()) {
            error("unknown command " + command);
        }
    }

    Options options_;
    bool stopped_ = false;
    std::unique_ptr<kvo::test::NoticeWindow> notices_;
    kvo::test::CommandQueue commands_;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    const auto status = kvo::test::readClientOptions(argc, argv, "voice_driver", kHelp, options,
                                                     [&](const std::string& a, const kvo::test::NextWord& next) {
        if (a == "--microphone")
            options.microphone = next();
        else if (a == "--speaker")
            options.speaker = next();
        else
            return false;
        return true;
    });
    if (status)
        return *status;
    // All three are set, overwriting inherited values, before the application and library exist.
    // The paths are set even when empty.
    setenv("KAVUNO_WAVE_BACKEND", "virtual", 1);
    setenv("KAVUNO_WAVE_MICROPHONE", options.microphone.c_str(), 1);
    setenv("KAVUNO_WAVE_SPEAKER", options.speaker.c_str(), 1);
    QApplication app(argc, argv);
    Driver driver(options);
    return kvo::test::runClientDriver(app, driver);
}
