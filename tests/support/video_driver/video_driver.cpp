// video_driver: one kavuno client's peer kernel and video library in a process of its own, its
// camera the virtual test pattern, for scenario tests and benchmarks. It plays the main
// program's part (starts the kernel and the library under a hub window, connects the camera),
// connects to peers when told and sets the selective (private) send. For benchmarks it can
// tell when each camera picture was taken and when each peer's picture was painted in its
// pane. See --help.
#include "camera_tap.h"
#include "json_text.h"
#include "picture_code.h"
#include "kvo/capture_device.h"
#include "kvo/ini.h"
#include "kvo/program_path.h"
#include "kvo/peer_messages.h"
#include "kvo/prompter.h"
#include "kvo/window.h"
#include "kvoCKernel.h"
#include "kvoVideo.h"
#include "client_driver.h"
#include "command_queue.h"
#include "program_input.h"

#include <QApplication>
#include <QChildEvent>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using kvo::test::jsonText;
using kvo::test::printOutputLine;

// Posted to the driver's own window by queueCommand; onMessage takes it as the signal to run the
// next queued command line.
constexpr uint32_t WM_DRIVER_COMMAND = kvo::WM_USER + 1;

const char* const kHelp =
    "video_driver: one kavuno client's peer kernel and video library, the camera a virtual\n"
    "test pattern (four colour bars: red, green, blue, white).\n"
    "Options:\n"
    "  --bind ADDR      local address of every socket (KAVUNO_BIND_ADDRESS), e.g. 127.0.0.2\n"
    "  --user ID        own user id (default driver)\n"
    "  --alias NAME     own alias (default the user id)\n"
    "  --home DIR       program folder (KAVUNO_HOME)\n"
    "  --size WxH       capture size stored in the video settings before start (e.g. 320x240)\n"
    "  --rate N         frame rate stored in the video settings before start\n"
    "  --stamp          number each camera picture and report it as it is taken: captured (code, t)\n"
    "  --show           a 320x240 pane per slot that asks for its picture when painted, as the\n"
    "                   program's panes do; report each numbered picture drawn in it once, when\n"
    "                   it is first painted: shown (slot, code, t)\n"
    "  --no-camera      receive only: no camera is connected\n"
    "Commands on stdin, one per line:\n"
    "  connect ADDRESS USERID   connect to a peer (connect mode 1)\n"
    "  private USERID 0|1       the selective send flag of that peer's slot\n"
    "  quit\n"
    "Output, one JSON object per line: ready (camera: 1 when connected), notice (name), error;\n"
    "t is microseconds of the system's monotonic clock, the same in every process.";

// Adds what only this driver reads to the shared client options. Width, height and rate stay 0
// unless given, and 0 leaves the stored video settings as they are, since start and
// storeVideoSettings only act on values above 0. The camera is on until --no-camera.
struct Options : kvo::test::ClientOptions {
    std::string alias;
    int width = 0, height = 0, rate = 0;
    bool stamp = false, show = false, camera = true;
};

// Both captured and shown lines take their t from here, so a shown time minus the captured time of
// the same code gives that picture's delay.
long long nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A peer's video pane, painted as the program's are: its paint asks the library for the
// slot's picture and alias again. The library draws on a layer it lays over the pane; after
// each painting of that layer the number of the picture it shows is read, and a number not
// seen before is reported: each picture drawn once, however often it is painted.
class Pane final : public QWidget, public kvo::MessageTarget {
public:
    // The handle from createWindow is the one start hands the library with
    // BvVideo_SetRmtVideohWnd. The pane is shown at once so that it gets paint events from the
    // start.
    explicit Pane(int slot) : slot_(slot)
    {
        resize(320, 240);
        hwnd = kvo::createWindow(this);
        show();
    }
    // Releases the handle that createWindow made for this pane.
    ~Pane() override { kvo::destroyWindow(hwnd); }
    // The pane only needs a handle for the library to draw into; messages sent to it do nothing.
    intptr_t onMessage(uint32_t, uintptr_t, intptr_t) override { return 0; }
    KvoHWnd hwnd = 0;

protected:
    // Each paint asks the library to draw the slot's picture and alias again. That drawing lands
    // on the library's layer, whose own paints eventFilter watches.
    void paintEvent(QPaintEvent*) override
    {
        BvVideo_ReDrawVideoImage(slot_);
        BvVideo_UserAliasDisplay(hwnd, slot_);
    }
    // Any child added to the pane is taken as the library's layer, and the last one added wins.
    // The filter goes on each child, so its paints reach eventFilter. layer_ is a QPointer, so it
    // turns null if the layer is destroyed.
    void childEvent(QChildEvent* event) override
    {
        if (event->added())
            layer_ = qobject_cast<QWidget*>(event->child()), event->child()->installEventFilter(this);
        QWidget::childEvent(event);
    }
    // On a paint, the time is recorded and the read is put off with a zero timer until the paint
    // has finished and the event loop is free. pending_ folds several paints before that read into
    // one read that carries the first paint's time. grabbing_ ignores the paint that grab itself
    // causes. The event is always passed on.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !grabbing_ && !pending_) {
            pending_ = true;
            paintedAt_ = nowUs();
            QTimer::singleShot(0, this, [this] { read(); });
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    // Grabs the layer as it now looks and decodes the number inside the pane's rectangle; a
    // negative result means no number was found. Only a change from the previous code is reported.
    // For example, paints showing 5, 5, 6, 5 report 5, 6 and 5 again.
    void read()
    {
        pending_ = false;
        if (!layer_)
            return;
        grabbing_ = true;
        const QImage image = layer_->grab().toImage();
        grabbing_ = false;
        const int code = kvo::test::readCode(image, rect());
        if (code < 0 || code == last_)
            return;
        last_ = code;
        printOutputLine("{\"event\":\"shown\",\"slot\":" + std::to_string(slot_) + ",\"code\":" +
                        std::to_string(code) + ",\"t\":" + std::to_string(paintedAt_) + "}");
    }

    int slot_;
    QPointer<QWidget> layer_;
    bool grabbing_ = false, pending_ = false;
    long long paintedAt_ = 0;
    // Starts at -1 so that the first code read, 0 included, is reported.
    int last_ = -1;
};

// The capture size and frame rate the camera connects with, as the settings dialogs leave them.
void storeVideoSettings(const Options& options)
{
    // Laid out as the stored "User Info-Video" value. Five 4-byte ints and a 260-byte path make
    // 280 bytes with no padding, which the static_assert checks before the record is read or
    // written as raw bytes.
    struct Record {
        int32_t driverIndex, recordMinutes, frameRate, width, height;
        char characterPath[260];
    } record{};
    static_assert(sizeof(Record) == 280);
    // The folder is created first so that writing the profile works in a fresh program home.
    const std::string file = GetProgramPath(FOLDER_CONFIG) + "kavuno_user.ini";
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    // The stored record is read first so that the fields not given here (driver index, record
    // minutes, character path) keep their values. record{} starts every field at zero.
    kvo::getProfileStruct("User Info-Video", "Value", &record, sizeof record, file);
    // Width and height are set together because --size always gives both.
    if (options.width > 0)
        record.width = options.width, record.height = options.height;
    if (options.rate > 0)
        record.frameRate = options.rate;
    kvo::writeProfileStruct("User Info-Video", "Value", &record, sizeof record, file);
}

// Stands in for the program's hub window. Its handle is given to the kernel and to the video
// library as parent and notice target. Its message handler prints kernel notices and runs the
// queued command lines.
class Driver : public kvo::HiddenWindow {
public:
    explicit Driver(const Options& options) : options_(options) {}

    // The order matters. The kernel starts first. The UI parent is set before startup. The
    // settings are stored before startup so the camera connects with them. Panes are made only if
    // the library started. The camera must be created before it is connected, and && skips the
    // connect when creating fails. If the kernel fails, nothing is printed and false is returned.
    // Otherwise ready is always printed, and only a failed video start returns false; a camera
    // that did not connect does not.
    bool start()
    {
        if (!kvo::test::startClientKernel(hwnd(), options_, hwnd(), options_.alias))
            return false;
        BvVideo_SetUIParenthWnd(hwnd());
        if (options_.width > 0 || options_.rate > 0)
            storeVideoSettings(options_);
        const int started = BvVideo_Startup(hwnd());
        if (started && options_.show)
            for (int slot = 0; slot < MAX_REMOTE_CLIENTS; ++slot) {
                // One pane per remote slot, each handed to the library as that slot's video
                // window.
                panes_[std::size_t(slot)] = std::make_unique<Pane>(slot);
                BvVideo_SetRmtVideohWnd(slot, panes_[std::size_t(slot)]->hwnd, 0, 0, 0, 0);
            }
        const int camera = started && options_.camera && BvVideo_CreateCapVideoWindow(hwnd()) &&
                           BvVideo_ConnectCapVideoWindow(0, 0);
        printOutputLine("{\"event\":\"ready\",\"user\":" + jsonText(options_.user) + ",\"video\":" +
                        std::to_string(started) + ",\"camera\":" + std::to_string(camera) + "}");
        return started != 0;
    }
    // The library is cleaned up while the panes' handles still exist. Then the panes are
    // destroyed, and the kernel is stopped last.
    void stop()
    {
        BvVideo_Cleanup();
        for (auto& pane : panes_)
            pane.reset();
        kvo::test::stopClientKernel();
    }
    // Stores the line in the queue and has WM_DRIVER_COMMAND delivered to this window, so the line
    // runs in onMessage and not where it was read.
    void queueCommand(std::string line)
    {
        commands_.put(hwnd(), WM_DRIVER_COMMAND, std::move(line));
    }
    // The two kernel notices are printed with their lParam. Every other message except the command
    // message is ignored. Each command message takes at most one line, and nothing runs if the
    // queue is empty.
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
        // A command line stands for the user's own hand.
        const kvo::OriginScope user(kvo::EventOrigin::User);
        if (const auto line = commands_.take())
            run(*line);
        return 0;
    }

private:
    // Splits the line into up to three words; missing words stay empty. For "private", only
    // connected slots are searched, and the first one whose user id matches gets the flag. atoi
    // turns a non-number into 0. If no slot matches, an error is printed. quit stops the kernel
    // and library before leaving the event loop. A blank line does nothing.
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
    // All null unless --show made the panes.
    std::array<std::unique_ptr<Pane>, MAX_REMOTE_CLIENTS> panes_;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    // The extra handler returns false for an option it doesn't know, and also for a --size that
    // isn't two numbers joined by x. When status holds a value, main returns it at once as the
    // exit code.
    const auto status = kvo::test::readClientOptions(argc, argv, "video_driver", kHelp, options,
                                                     [&](const std::string& a, const kvo::test::NextWord& next) {
        if (a == "--alias")
            options.alias = next();
        else if (a == "--size") {
            const std::string size = next();
            // For example, "320x240" fills width 320 and height 240, and sscanf returns 2. "320"
            // returns 1 and the option is refused.
            if (std::sscanf(size.c_str(), "%dx%d", &options.width, &options.height) != 2)
                return false;
        } else if (a == "--rate")
            options.rate = std::atoi(next().c_str());
        else if (a == "--stamp")
            options.stamp = true;
        else if (a == "--show")
            options.show = true;
        else if (a == "--no-camera")
            options.camera = false;
        else
            return false;
        return true;
    });
    if (status)
        return *status;
    // Set, overwriting any inherited value, before the application and library exist, so the
    // camera is the virtual pattern.
    setenv("KAVUNO_VIDEO_BACKEND", "virtual", 1);
    // With --stamp, every camera picture passes through the tap before the library sees it. The
    // picture is copied, a number is painted into the copy, the number is printed with the time,
    // and the copy is handed on in place of the original. copy lives inside the lambda, so the
    // pointer it returns stays valid after the call and until the next picture.
    if (options.stamp)
        kvo::setCaptureSystemMaker([](const kvo::CaptureSettings&) -> std::unique_ptr<kvo::CaptureSystem> {
            // Each picture reported before the library gets it.
            return std::make_unique<kvo::test::TappedCameras>(
                kvo::makeVirtualCaptureSystem(),
                [copy = std::vector<uint8_t>(), next = 0](const uint8_t* data, std::size_t bytes,
                                                         const kvo::CaptureFormat& format) mutable -> const uint8_t* {
                    // Numbered, so that every picture differs and is known again where it is shown.
                    copy.assign(data, data + bytes);
                    // Codes wrap at 256: pictures 0 to 255 get codes 0 to 255, and picture 256
                    // gets code 0 again.
                    const int code = next++ & 0xFF;
                    kvo::test::paintCode(copy.data(), format, code);
                    printOutputLine("{\"event\":\"captured\",\"code\":" + std::to_string(code) + ",\"t\":" +
                                    std::to_string(nowUs()) + "}");
                    return copy.data();
                });
        });
    // Made only after the environment and capture maker are set up, so the library starts with
    // them.
    QApplication app(argc, argv);
    Driver driver(options);
    return kvo::test::runClientDriver(app, driver);
}
