// midi_driver: one kavuno client's peer kernel and MIDI player in a process of its own, for
// scenario tests and demonstrations. It plays the main program's part (starts the kernel and the
// library under a hub window), connects to peers when told, works the "MIDI Player" window as a
// user would, and prints as JSON lines every MIDI control record the player takes from the
// kernel and every message its recording MIDI output receives. See --help.
#include "json_text.h"
#include "kvo/midi_out.h"
#include "kvo/peer_messages.h"
#include "kvo/prompter.h"
#include "kvo/sequencer/stream_clock.h"
#include "kvo/window.h"
#include "kvoCKernel.h"
#include "kvoMidi.h"
#include "midi_library.h"
#include "midi_mngr_wnd.h"
#include "midi_player_dlg.h"
#include "client_driver.h"
#include "command_queue.h"
#include "program_input.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    "midi_driver: one kavuno client's peer kernel and MIDI player in a process of its own.\n"
    "Options:\n"
    "  --bind ADDR      local address of every socket (KAVUNO_BIND_ADDRESS), e.g. 127.0.0.2\n"
    "  --user ID        own user id (default driver)\n"
    "  --home DIR       program folder (KAVUNO_HOME); its system/midi/ holds the MIDI files\n"
    "  --output SETTING MIDI output (default record: a recording whose messages are printed;\n"
    "                   fluidsynth or alsa[:CLIENT:PORT] to listen)\n"
    "Commands on stdin, one per line:\n"
    "  connect ADDRESS USERID   connect to a peer (connect mode 1)\n"
    "  show                     open the MIDI Player window (BvMidi_CreateMIDIControl)\n"
    "  select NAME              choose a file of the list, as the user does\n"
    "  play | stop | tempo up | tempo down | autorun   the window's buttons\n"
    "  status                   the window's state\n"
    "  quit\n"
    "Output, one JSON object per line: ready, notice (name), record (slot, length, command,\n"
    "argument, name) for each record taken from the kernel, midi (t, bytes) for each message\n"
    "the recording output receives (t: the monotonic clock in microseconds), status, message-box\n"
    "(caption, text) for each message box the user would see (answered OK), error.";

std::string hexBytes(const std::vector<uint8_t>& bytes)
{
    std::string out;
    char hex[4];
    for (uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%s%02x", out.empty() ? "" : " ", b);
        out += hex;
    }
    return out;
}

// The recording output, printing each message as it arrives.
class PrintingMidiOut : public kvo::MidiOut {
public:
    void shortMessage(uint32_t message) override
    {
        recording_.shortMessage(message);
        print();
    }
    void longMessage(const uint8_t* data, std::size_t length) override
    {
        recording_.longMessage(data, length);
        print();
    }

private:
    void print()
    {
        const auto events = recording_.events();
        recording_.clear();
        for (const kvo::MidiOutEvent& e : events)
            printOutputLine("{\"event\":\"midi\",\"t\":" + std::to_string(e.timeUs) + ",\"bytes\":\"" + hexBytes(e.bytes) +
                            "\"}");
    }
    kvo::RecordingMidiOut recording_;
};

// Message boxes are printed (event message-box) and answered OK, so a scenario sees what the
// user would be told without a person to close the box.
class PrintingPrompter : public kvo::Prompter {
public:
    int messageBox(KvoHWnd, std::string_view text, std::string_view caption, unsigned) override
    {
        printOutputLine("{\"event\":\"message-box\",\"caption\":" + jsonText(std::string(caption)) + ",\"text\":" +
                        jsonText(std::string(text)) + "}");
        return kvo::IDOK;
    }
    // A box from outside is told as every box is, and read at once.
    void ask(const kvo::PromptRequest& request, std::function<void(kvo::PromptAnswer)> done) override
    {
        messageBox(0, request.text, request.caption, request.style);
        if (done)
            done(kvo::PromptAnswer::Yes);
    }
};

struct Options : kvo::test::ClientOptions {
    std::string output = "record";
};

class Driver : public kvo::HiddenWindow {
public:
    explicit Driver(const Options& options) : options_(options) {}

    bool start()
    {
        kvo::midi::MidiModule& module = kvo::midi::midiModule();
        if (options_.output == "record")
            module.devices.openOut = [](std::string*) -> std::unique_ptr<kvo::MidiOut> {
                return std::make_unique<PrintingMidiOut>();
            };
        else
            module.devices.openOut = [setting = options_.output](std::string* error) {
                return kvo::openMidiOut(setting, error);
            };
        module.devices.clock = &kvo::midi::steadyStreamClock();
        module.recordObserver = [](int slot, const uint8_t* data, unsigned length) {
            kvo::midi::MidiControlRecord r{};
            std::memcpy(&r, data, std::min<std::size_t>(length, sizeof r));
            printOutputLine("{\"event\":\"record\",\"slot\":" + std::to_string(slot) + ",\"length\":" +
                            std::to_string(length) + ",\"command\":" + std::to_string(r.command) + ",\"argument\":" +
                            std::to_string(r.argument) + ",\"name\":" +
                            jsonText(std::string(r.name, strnlen(r.name, sizeof r.name))) + "}");
        };
        comm_ = std::make_unique<kvo::test::NoticeWindow>(hwnd());
        if (!kvo::test::startClientKernel(hwnd(), options_, comm_->hwnd()))
            return false;
        BvMidi_SetUIParenthWnd(hwnd());
        const int started = BvMidi_Startup(hwnd());
        printOutputLine("{\"event\":\"ready\",\"user\":" + jsonText(options_.user) + ",\"midi\":" + std::to_string(started) +
                        ",\"files\":" + std::to_string(module.files.size()) + "}");
        return started != 0;
    }

    void stop()
    {
        BvMidi_Cleanup();
        kvo::test::stopClientKernel();
        comm_.reset();
    }

    void queueCommand(std::string line)
    {
        commands_.put(hwnd(), WM_DRIVER_COMMAND, std::move(line));
    }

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
    template <class T>
    T* control(const char* name)
    {
        kvo::midi::CMidiMngrWnd* manager = kvo::midi::midiManager();
        if (!manager || !manager->player())
            return nullptr;
        return manager->player()->findChild<T*>(name);
    }

    void error(const std::string& what) { printOutputLine("{\"event\":\"error\",\"what\":" + jsonText(what) + "}"); }

    void run(const std::string& line)
    {
        std::istringstream in(line);
        std::string command, arg1, arg2;
        in >> command >> arg1 >> arg2;
        if (command == "connect") {
            BvCKernel_Connect(1, arg1.c_str(), 0, 1, arg2.c_str());
        } else if (command == "show") {
            BvMidi_CreateMIDIControl();
        } else if (command == "select") {
            auto* list = control<QComboBox>("list");
            const int row = list ? list->findText(QString::fromStdString(arg1)) : -1;
            if (row < 0)
                return error("no such file in the list: " + arg1);
            list->setCurrentIndex(row);
        } else if (command == "play" || command == "stop") {
            if (auto* b = control<QPushButton>(command.c_str()); b && b->isEnabled())
                b->click();
            else
                return error(command + " is not enabled");
        } else if (command == "tempo") {
            if (auto* b = control<QToolButton>(arg1 == "up" ? "spinnerUp" : "spinnerDown"))
                b->click();
        } else if (command == "autorun") {
            if (auto* box = control<QCheckBox>("autoRun"))
                box->click();
        } else if (command == "status") {
            kvo::midi::CMidiMngrWnd* manager = kvo::midi::midiManager();
            kvo::midi::CMidiPlayerDlg* dlg = manager ? manager->player() : nullptr;
            printOutputLine(std::string("{\"event\":\"status\",\"open\":") + (dlg ? "1" : "0") +
                            ",\"state\":" + std::to_string(dlg ? dlg->player().state() : -1) +
                            ",\"status\":" + jsonText(dlg ? dlg->player().status() : std::string()) + ",\"tempo\":" +
                            jsonText(dlg ? control<QLineEdit>("tempo")->text().toStdString() : std::string()) +
                            ",\"autoRun\":" + std::to_string(kvo::midi::midiModule().autoRun) + "}");
        } else if (command == "quit") {
            stop();
            printOutputLine("{\"event\":\"quit\"}");
            QCoreApplication::quit();
        } else if (!command.empty()) {
            error("unknown command " + command);
        }
    }

    Options options_;
    std::unique_ptr<kvo::test::NoticeWindow> comm_;
    kvo::test::CommandQueue commands_;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    const auto status = kvo::test::readClientOptions(argc, argv, "midi_driver", kHelp, options,
                                                     [&](const std::string& a, const kvo::test::NextWord& next) {
        if (a != "--output")
            return false;
        options.output = next();
        return true;
    });
    if (status)
        return *status;
    QApplication app(argc, argv);
    PrintingPrompter prompter;
    kvo::setPrompter(&prompter);
    Driver driver(options);
    const int result = kvo::test::runClientDriver(app, driver, false);
    kvo::setPrompter(nullptr);
    return result;
}
