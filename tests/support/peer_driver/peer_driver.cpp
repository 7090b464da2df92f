// A peer driver: starts the peer kernel in its own process, registers a manager window for
// every notice the kernel posts, and is scripted line by line on stdin (by a scenario test or
// by hand). Every notice and every arrived record is printed as one JSON line on stdout.
// See --help for the commands.
#include "kvo/bounded_stream.h"
#include "kvo/clock.h"
#include "kvo/net.h"
#include "kvo/prompter.h"
#include "kvo/window.h"
#include "json_text.h"
#include "kvoCKernel.h"
#include "command_queue.h"
#include "program_input.h"
#include "transfer_commands.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t WM_DRIVER_COMMAND = kvo::WM_USER + 1;
constexpr uintptr_t VOICE_POLL_TIMER = 7;
constexpr uintptr_t STREAM_TIMER = 8;

using kvo::test::jsonText;


// Writes each byte as two lowercase hex digits, high nibble first, so bytes {0xA3, 0x05} give
// "a305" and the result is always 2*n characters long.
std::string hexOf(const uint8_t* data, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Microseconds of the monotonic clock, which every process on the machine shares: a record's
// "sent" and "data" times from two drivers give its one-way latency.
long long nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One whole report line at a time, from any thread.
const auto& printLine = kvo::test::printOutputLine;

// Counts the entries of /proc/self/task, one per thread of this process, skipping "." and "..".
// Returns 0 when the folder cannot be opened. start and cleanup print this count so a scenario can
// compare the threads before and after the kernel's start-up and clean-up.
int threadCount()
{
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir))
            n += e->d_name[0] != '.';
        closedir(dir);
    }
    return n;
}

// Gives the "name" field of notice lines. A notice id missing from the map is printed as
// "UNKNOWN", but the notice is still reported. The static map is built once, on the first call.
const std::map<uint32_t, const char*>& messageNames()
{
    static const std::map<uint32_t, const char*> names = {
        {WM_AUDIOMNGR_DATA_ARRIVED, "AUDIOMNGR_DATA_ARRIVED"},
        {WM_AUDIOMNGR_SEND_ENABLE, "AUDIOMNGR_SEND_ENABLE"},
        {WM_AUDIOMNGR_PLAY_ENABLE, "AUDIOMNGR_PLAY_ENABLE"},
        {WM_AUDIOMNGR_PEERS_CHANGED, "AUDIOMNGR_PEERS_CHANGED"},
        {WM_RMTVIDEOMNGR_DATA_ARRIVED, "RMTVIDEOMNGR_DATA_ARRIVED"},
        {WM_LOCVIDEOMNGR_SEND_ENABLE, "LOCVIDEOMNGR_SEND_ENABLE"},
        {WM_LOCVIDEOMNGR_PEERS_CHANGED, "LOCVIDEOMNGR_PEERS_CHANGED"},
        {WM_WBRDMNGR_DATA_ARRIVED, "WBRDMNGR_DATA_ARRIVED"},
        {WM_WBRDMNGR_SEND_ENABLE, "WBRDMNGR_SEND_ENABLE"},
        {WM_WBRDMNGR_PEERS_CHANGED, "WBRDMNGR_PEERS_CHANGED"},
        {WM_TEXTMNGR_DATA_ARRIVED, "TEXTMNGR_DATA_ARRIVED"},
        {WM_TEXTMNGR_SEND_ENABLE, "TEXTMNGR_SEND_ENABLE"},
        {WM_TEXTMNGR_PEERS_CHANGED, "TEXTMNGR_PEERS_CHANGED"},
        {WM_TEXTMNGR_SELF_INFO_CHANGED, "TEXTMNGR_SELF_INFO_CHANGED"},
        {WM_TEXTMNGR_PEER_CONNECTED, "TEXTMNGR_PEER_CONNECTED"},
        {WM_ACSRYMNGR_PEERS_CHANGED, "ACSRYMNGR_PEERS_CHANGED"},
        {WM_COMMMNGR_PEERS_CHANGED, "COMMMNGR_PEERS_CHANGED"},
        {WM_COMMMNGR_PEER_DEAD, "COMMMNGR_PEER_DEAD"},
        {WM_COMMMNGR_ALL_PEERS_LOST, "COMMMNGR_ALL_PEERS_LOST"},
        {WM_COMMMNGR_REQUEST_SENT, "COMMMNGR_REQUEST_SENT"},
        {WM_COMMMNGR_REQUEST_ANSWERED, "COMMMNGR_REQUEST_ANSWERED"},
        {WM_COMMMNGR_REQUEST_RECEIVED, "COMMMNGR_REQUEST_RECEIVED"},
        {WM_COMMMNGR_REQUEST_CLOSED, "COMMMNGR_REQUEST_CLOSED"},
        {WM_COMMMNGR_REQUEST_TIMEOUT, "COMMMNGR_REQUEST_TIMEOUT"},
        {WM_COMMMNGR_REQUEST_REFUSED, "COMMMNGR_REQUEST_REFUSED"},
        {WM_COMMMNGR_REQUEST_REJECTED, "COMMMNGR_REQUEST_REJECTED"},
        {WM_COMMMNGR_LINES_BUSY, "COMMMNGR_LINES_BUSY"},
        {WM_COMMMNGR_FILE_TRANSFER_MODE, "COMMMNGR_FILE_TRANSFER_MODE"},
        {WM_COMMMNGR_AS_LINK_DONE, "COMMMNGR_AS_LINK_DONE"},
        {WM_COMMMNGR_BOARD_LINK_DONE, "COMMMNGR_BOARD_LINK_DONE"},
        {WM_COMMMNGR_PEER_COMMAND, "COMMMNGR_PEER_COMMAND"},
        {WM_RMTCONMNGR_DATA_ARRIVED, "RMTCONMNGR_DATA_ARRIVED"},
        {WM_MIDIMNGR_PEERS_CHANGED, "MIDIMNGR_PEERS_CHANGED"},
        {WM_MIDIMNGR_DATA_ARRIVED, "MIDIMNGR_DATA_ARRIVED"},
        {WM_WESCORTMNGR_DATA_ARRIVED, "WESCORTMNGR_DATA_ARRIVED"},
        {WM_WESCORTMNGR_SEND_ENABLE, "WESCORTMNGR_SEND_ENABLE"},
        {WM_WESCORTMNGR_PEERS_CHANGED, "WESCORTMNGR_PEERS_CHANGED"},
        {WM_ASMNGR_PEERS_CHANGED, "ASMNGR_PEERS_CHANGED"},
        {WM_ASMNGR_PEER_COMMAND, "ASMNGR_PEER_COMMAND"},
        {WM_WBRDMNGR_BOARD_LINK_UP, "WBRDMNGR_BOARD_LINK_UP"},
        {WM_ACSRYMNGR_SEND_REJECTED, "ACSRYMNGR_SEND_REJECTED"},
        {WM_ACSRYMNGR_SEND_FAILED, "ACSRYMNGR_SEND_FAILED"},
        {WM_ACSRYMNGR_SEND_CANCELLED, "ACSRYMNGR_SEND_CANCELLED"},
        {WM_ACSRYMNGR_SEND_COMPLETED, "ACSRYMNGR_SEND_COMPLETED"},
        {WM_ACSRYMNGR_SEND_PROGRESS, "ACSRYMNGR_SEND_PROGRESS"},
        {WM_ACSRYMNGR_RECEIVE_STARTED, "ACSRYMNGR_RECEIVE_STARTED"},
        {WM_ACSRYMNGR_RECEIVE_CANCELLED, "ACSRYMNGR_RECEIVE_CANCELLED"},
        {WM_ACSRYMNGR_RECEIVE_FAILED, "ACSRYMNGR_RECEIVE_FAILED"},
        {WM_ACSRYMNGR_RECEIVE_COMPLETED, "ACSRYMNGR_RECEIVE_COMPLETED"},
        {WM_ACSRYMNGR_RECEIVE_PROGRESS, "ACSRYMNGR_RECEIVE_PROGRESS"},
    };
    return names;
}

using GetFunction = int (*)(int, void*, unsigned*, int*);

// One row per media the send, stream and pull paths can name. put is null for rmtcon, because its
// put call also takes a slot. arrived is the notice that makes a manager window pull this media's
// records. Voice has 0 there and is pulled by the poll timer instead.
struct Media {
    const char* name;
    int (*put)(const void*, int, const SelectiveSendInfo*);
    GetFunction get;
    uint32_t arrived;
};

// Adapts the audio getter to the GetFunction shape used by every other media. The extra pending
// output is read into a local and thrown away.
int getVoice(int slot, void* buffer, unsigned* length, int* privateFlag)
{
    int pending = 0;
    return BvCKernel_GetRcvAudioData(slot, buffer, length, privateFlag, &pending);
}

// Built once on first use. mediaNamed returns the first row whose name matches, so names must stay
// unique.
const std::vector<Media>& mediaTable()
{
    static const std::vector<Media> table = {
        {"voice", BvCKernel_PutCapAudioData, getVoice, 0},
        {"video", BvCKernel_PutCapVideoData, BvCKernel_GetRcvVideoData, WM_RMTVIDEOMNGR_DATA_ARRIVED},
        {"text", BvCKernel_PutCapTextData, BvCKernel_GetRcvTextData, WM_TEXTMNGR_DATA_ARRIVED},
        {"board", BvCKernel_PutCapWbrdData, BvCKernel_GetRcvWbrdData, WM_WBRDMNGR_DATA_ARRIVED},
        {"midi", BvCKernel_PutCapMIDIData, BvCKernel_GetRcvMIDIData, WM_MIDIMNGR_DATA_ARRIVED},
        {"wescort", BvCKernel_PutCapWescortData, BvCKernel_GetRcvWescortData, WM_WESCORTMNGR_DATA_ARRIVED},
        {"rmtcon", nullptr, BvCKernel_GetRcvRmtConData, WM_RMTCONMNGR_DATA_ARRIVED},
    };
    return table;
}

const Media* mediaNamed(const std::string& name)
{
    for (const Media& m : mediaTable())
        if (name == m.name)
            return &m;
    return nullptr;
}

// Builds one "data" line with the receive time taken when the line is built. A text record whose
// length is at least 4 is split into a 4-byte addressee and its text. Any other record, including
// text shorter than 4 bytes, gets a hex field only when it is at most 64 bytes long.
void printRecord(const Media& media, int slot, const uint8_t* data, unsigned length, int privateFlag)
{
    std::string line = "{\"event\":\"data\",\"t\":" + std::to_string(nowUs()) + ",\"media\":\"" + std::string(media.name) + "\",\"slot\":" +
                       std::to_string(slot) + ",\"length\":" + std::to_string(length) +
                       ",\"private\":" + std::to_string(privateFlag);
    if (std::string(media.name) == "text" && length >= 4) {
        const int32_t addressee = kvo::BoundedReader(data, 4).i32();
        line += ",\"addressee\":" + std::to_string(addressee) +
                ",\"text\":" + jsonText(std::string(reinterpret_cast<const char*>(data) + 4, length - 4));
    } else if (length <= 64) {
        line += ",\"hex\":\"" + hexOf(data, length) + "\"";
    }
    // Large records are identified by a checksum of their bytes.
    uint32_t sum = 0;
    // A 31-multiplier rolling sum that wraps modulo 2^32. For the bytes {1, 2}: (0*31+1)*31+2 =
    // 33.
    for (unsigned i = 0; i < length; ++i)
        sum = sum * 31 + data[i];
    printLine(line + ",\"sum\":" + std::to_string(sum) + "}");
}

// Keeps calling the media's getter until it returns 0, printing each record it hands back. One
// 8192-byte buffer is reused for every record.
void pullAll(const Media& media, int slot)
{
    std::vector<uint8_t> buffer(8192);
    unsigned length = 0;
    int privateFlag = 0;
    while (media.get(slot, buffer.data(), &length, &privateFlag))
        printRecord(media, slot, buffer.data(), length, privateFlag);
}

// A manager window of one feature: prints what the kernel posts and pulls arrived records.
class ManagerWindow : public kvo::HiddenWindow {
public:
    ManagerWindow(KvoHWnd parent, std::string role) : HiddenWindow(parent), role_(std::move(role)) {}

    // The voice poll timer is only set on the "audio" window. It sweeps every slot from 0 to
    // MAX_REMOTE_CLIENTS-1 and prints no notice line of its own.
    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        if (message == kvo::WM_TIMER && wParam == VOICE_POLL_TIMER) {
            for (int slot = 0; slot < MAX_REMOTE_CLIENTS; ++slot)
                pullAll(*mediaNamed("voice"), slot);
            return 0;
        }
        const auto& names = messageNames();
        const auto it = names.find(message);
        // Every other message that reaches this window is printed first, so the notice line always
        // comes before the data lines it triggers.
        printLine("{\"event\":\"notice\",\"to\":\"" + role_ + "\",\"msg\":" + std::to_string(message) + ",\"name\":\"" +
             (it == names.end() ? "UNKNOWN" : it->second) + "\",\"wParam\":" + std::to_string(wParam) +
             ",\"lParam\":" + std::to_string(lParam) + "}");
        // For a data-arrived notice, lParam is taken as the slot whose records are waiting.
        for (const Media& m : mediaTable())
            if (m.arrived == message)
                pullAll(m, int(lParam));
        return 0;
    }

private:
    // Printed as the "to" field, so a scenario can tell which manager got the notice.
    std::string role_;
};

// The defaults apply when no option is given. An empty alias falls back to the user id. maxUsers 0
// leaves the kernel's slot limit untouched. pollVoiceMs of 0 or less sets no voice timer.
struct Options {
    std::string bind, user = "driver", alias;
    bool autoAnswer = true, firewall = false;
    int maxUsers = 0;
    int pollVoiceMs = 0;
    std::vector<std::string> blocked;
    std::vector<kvo::PromptAnswer> prompts;
};

void usage()
{
    std::puts(
        "peer_driver: one kavuno client's peer kernel in a process of its own, for tests and\n"
        "demonstrations. Options:\n"
        "  --bind ADDR           local address of every socket (KAVUNO_BIND_ADDRESS), e.g. 127.0.0.2\n"
        "  --user ID             own user id (default driver)\n"
        "  --alias TEXT          own alias (default: the user id)\n"
        "  --auto-answer on|off  answer connection requests by itself (default on)\n"
        "  --prompt yes|no|silent  scripted answer of the next Connect Request dialog (repeatable)\n"
        "  --block ID            refuse requests from this user id (repeatable)\n"
        "  --firewall            carry connect modes 1 to 3 out over TCP\n"
        "  --max-users N         slot limit (1 to 9)\n"
        "  --poll-voice MS       pull arrived voice every MS milliseconds, as the voice library does\n"
        "Commands on stdin, one per line:\n"
        "  connect MODE ADDRESS USERID [RELAY [REQUESTER]]   BvCKernel_Connect\n"
        "  send MEDIA TARGETS text WORDS...    a record of the words (MEDIA text: addressee word 9 first)\n"
        "  send MEDIA TARGETS to N text WORDS...  a chat record addressed to slot N\n"
        "  send MEDIA TARGETS bytes N          N bytes of a counting pattern\n"
        "  send MEDIA TARGETS file PATH        the bytes of a file\n"
        "  stream MEDIA TARGETS SIZE COUNT MS  COUNT records of SIZE bytes, one every MS milliseconds\n"
        "     MEDIA: voice video text board midi wescort rmtcon:SLOT; TARGETS: all or slots like 0,2\n"
        "  disconnect SLOT | logout | block ID | autoanswer on|off | firewall on|off | maxusers N\n"
        "  status | traffic SLOT | echo TEXT | cleanup | quit\n"
        "Output, one JSON object per line: startup, notice (to, msg, name, wParam, lParam),\n"
        "data (media, slot, length, private, text or hex, sum, t), sent (t), streamed, status,\n"
        "traffic, echo, cleanup. t is the monotonic clock in microseconds, shared by all processes.");
    // Adds the transfer commands' help after the main help.
    std::puts(peer_driver::kTransferUsage);
}

class Driver : public kvo::HiddenWindow {
public:
    explicit Driver(const Options& options) : options_(options) {}

    // The kernel is started with the driver's own window. On a zero result, nothing else is set up
    // and main exits with 1. Manager windows are created as children of this window, handed to the
    // kernel, and only then are the answer, firewall, slot-limit and block settings applied.
    bool start()
    {
        // Taken before BvCKernel_Startup, so it counts only the threads that existed before the
        // kernel started.
        threadsBefore_ = threadCount();
        const int result = BvCKernel_Startup(hwnd());
        printLine("{\"event\":\"startup\",\"result\":" + std::to_string(result) +
             ",\"threads\":" + std::to_string(threadsBefore_) + "}");
        if (!result)
            return false;
        // Gates cleanup, so the kernel is cleaned up at most once per start even when both
        // "cleanup" and "quit" run.
        up_ = true;
        const std::string alias = options_.alias.empty() ? options_.user : options_.alias;
        BvCKernel_SetMyselfInfo(alias.c_str(), options_.user.c_str(), options_.bind.c_str());
        for (const char* role :
             {"comm", "text", "video", "board", "midi", "wescort", "rmtcon", "audio", "acsry", "locvideo", "as"})
            managers_[role] = std::make_unique<ManagerWindow>(hwnd(), role);
        BvCKernel_SetCommMngrhWnd(managers_["comm"]->hwnd());
        BvCKernel_SetTextMngrhWnd(managers_["text"]->hwnd());
        BvCKernel_SetWBrdMngrhWnd(managers_["board"]->hwnd());
        BvCKernel_SetMidiMngrhWnd(managers_["midi"]->hwnd());
        BvCKernel_SetWescortMngrhWnd(managers_["wescort"]->hwnd());
        BvCKernel_SetRmtConMngrhWnd(managers_["rmtcon"]->hwnd());
        BvCKernel_SetAudioMngrhWnd(managers_["audio"]->hwnd());
        BvCKernel_SetAcsryMngrhWnd(managers_["acsry"]->hwnd());
        BvCKernel_SetLocVideoMngrhWnd(managers_["locvideo"]->hwnd());
        BvCKernel_SetASMngrhWnd(managers_["as"]->hwnd());
        // All remote video slots report to the one "video" window. The slot is then read from each
        // notice's lParam.
        for (int slot = 0; slot < MAX_REMOTE_CLIENTS; ++slot)
            BvCKernel_SetRmtVideoMngrhWnd(slot, managers_["video"]->hwnd());
        BvCKernel_SetAutoAnswer(options_.autoAnswer ? 1 : 0);
        BvCKernel_SetFirewall(options_.firewall ? 1 : 0);
        if (options_.maxUsers)
            BvCKernel_SetMaxCnctUsers(options_.maxUsers);
        for (const std::string& id : options_.blocked)
            BvCKernel_SetBlockCnctUser(id.c_str());
        if (options_.pollVoiceMs > 0)
            kvo::setTimer(managers_["audio"]->hwnd(), VOICE_POLL_TIMER, uint32_t(options_.pollVoiceMs));
        printLine("{\"event\":\"ready\",\"user\":" + jsonText(options_.user) + ",\"bind\":" + jsonText(options_.bind) + "}");
        return true;
    }

    // Called by the InputLines callback. The line is handed to commands_ together with this window
    // and WM_DRIVER_COMMAND, and it runs later in onMessage on the window's own thread.
    void queueCommand(std::string line)
    {
        commands_.put(hwnd(), WM_DRIVER_COMMAND, std::move(line));
    }

    // Every WM_DRIVER_COMMAND message takes at most one queued line, and a message with nothing to
    // take does nothing. Every message other than the stream timer and WM_DRIVER_COMMAND is
    // ignored.
    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t) override
    {
        if (message == kvo::WM_TIMER && wParam == STREAM_TIMER) {
            streamOne();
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
    // Does nothing when the kernel is not up. Otherwise it prints the thread count from before
    // start-up next to the count after BvCKernel_Cleanup has returned.
    void cleanup()
    {
        if (!up_)
            return;
        BvCKernel_Cleanup();
        up_ = false;
        printLine("{\"event\":\"cleanup\",\"threadsBefore\":" + std::to_string(threadsBefore_) +
             ",\"threadsAfter\":" + std::to_string(threadCount()) + "}");
    }

    // "all" leaves the info zeroed, which means not selective. Otherwise each comma-separated part
    // marks one slot: "0,2" sets target[0] and target[2]. atoi turns a non-number into 0, so "x"
    // marks slot 0. An empty text gives a selective send with no targets. The first out-of-range
    // part makes it return false.
    static bool parseTargets(const std::string& text, SelectiveSendInfo* info)
    {
        *info = SelectiveSendInfo{};
        if (text == "all")
            return true;
        info->selective = 1;
        std::stringstream in(text);
        std::string part;
        while (std::getline(in, part, ',')) {
            const int slot = std::atoi(part.c_str());
            if (slot < 0 || slot >= MAX_REMOTE_CLIENTS)
                return false;
            info->target[slot] = 1;
        }
        return true;
    }

    // Reads the media, the targets and the kind word. "to N" reads the addressee and then the real
    // kind. An unknown kind word sends an empty record.
    void send(std::istringstream& in)
    {
        std::string mediaName, targets, kind;
        in >> mediaName >> targets >> kind;
        int rmtConSlot = -1;
        // "rmtcon:3" gives slot 3 and the plain media name "rmtcon". Without the prefix the slot
        // stays -1.
        if (mediaName.rfind("rmtcon:", 0) == 0) {
            rmtConSlot = std::atoi(mediaName.c_str() + 7);
            mediaName = "rmtcon";
        }
        const Media* media = mediaNamed(mediaName);
        SelectiveSendInfo info;
        if (!media || !parseTargets(targets, &info)) {
            printLine("{\"event\":\"error\",\"reason\":\"bad send\"}");
            return;
        }
        // Without "to N", a chat record is addressed to SELF_SLOT.
        int32_t addressee = SELF_SLOT;
        if (kind == "to") {
            in >> addressee >> kind;
        }
        std::vector<uint8_t> record;
        // Only a text record of the text media gets the 4-byte addressee prefix, copied in host
        // byte order. The bytes and file kinds send the raw bytes alone.
        if (mediaName == "text" && kind == "text") {
            record.resize(4);
            std::memcpy(record.data(), &addressee, 4);
        }
        if (kind == "text") {
            std::string rest;
            std::getline(in, rest);
            // Drops the one space left between the kind word and the words, so "text hi there"
            // sends "hi there".
            if (!rest.empty() && rest[0] == ' ')
                rest.erase(0, 1);
            record.insert(record.end(), rest.begin(), rest.end());
        } else if (kind == "bytes") {
            std::size_t n = 0;
            in >> n;
            // Byte i is (i*7+3) truncated to 8 bits: 3, 10, 17, ..., and it wraps after 255.
            // stream fills its records with the same pattern.
            for (std::size_t i = 0; i < n; ++i)
                record.push_back(uint8_t(i * 7 + 3));
        } else if (kind == "file") {
            std::string path;
            in >> path;
            std::ifstream file(path, std::ios::binary);
            // A file that cannot be opened gives an empty record.
            record.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        // Taken before the put, so the latency worked out against a receiver's "data" time
        // includes the time the put itself takes.
        const long long before = nowUs();
        int result = 0;
        // Only rmtcon has no put in the media table and goes through its slot-taking call, and
        // result stays 0 for it.
        if (media->put)
            result = media->put(record.data(), int(record.size()), &info);
        else
            BvCKernel_PutCapRmtConData(rmtConSlot, record.data(), int(record.size()), &info);
        printLine("{\"event\":\"sent\",\"t\":" + std::to_string(before) + ",\"media\":\"" + mediaName +
                  "\",\"length\":" + std::to_string(record.size()) +
             ",\"result\":" + std::to_string(result) + "}");
    }

    // Puts records of one media at a steady rate, as a capture device would.
    void stream(std::istringstream& in)
    {
        std::string mediaName, targets;
        std::size_t size = 0;
        int interval = 1;
        in >> mediaName >> targets >> size >> streamLeft_ >> interval;
        streamMedia_ = mediaNamed(mediaName);
        // rmtcon cannot be streamed, since its put is null. A zero size is refused too.
        if (!streamMedia_ || !streamMedia_->put || !parseTargets(targets, &streamTargets_) || size == 0) {
            printLine("{\"event\":\"error\",\"reason\":\"bad stream\"}");
            return;
        }
        streamRecord_.assign(size, 0);
        for (std::size_t i = 0; i < size; ++i)
            streamRecord_[i] = uint8_t(i * 7 + 3);
        streamCount_ = 0;
        kvo::setTimer(hwnd(), STREAM_TIMER, uint32_t(std::max(1, interval)));
    }

    // Each stream tick puts one record. After the last record, the next tick stops the timer and
    // prints the count, so COUNT 3 gives three puts and then a "streamed" line with count 3 on the
    // fourth tick.
    void streamOne()
    {
        if (streamLeft_ <= 0) {
            kvo::killTimer(hwnd(), STREAM_TIMER);
            printLine("{\"event\":\"streamed\",\"count\":" + std::to_string(streamCount_) + "}");
            return;
        }
        // Stamps the running index into the first bytes of the record, so each streamed record
        // differs and its sum can be matched. Records shorter than 4 bytes get only part of the
        // index.
        std::memcpy(streamRecord_.data(), &streamCount_, std::min<std::size_t>(4, streamRecord_.size()));
        streamMedia_->put(streamRecord_.data(), int(streamRecord_.size()), &streamTargets_);
        ++streamCount_;
        --streamLeft_;
    }

    // Prints one entry per slot, empty ones included, with the slot's traffic level next to its
    // connection data.
    void status()
    {
        RemoteClientStatusTable table;
        BvCKernel_GetCurRmtClntCnctStatus(&table);
        std::string line = "{\"event\":\"status\",\"slots\":[";
        for (int slot = 0; slot < MAX_REMOTE_CLIENTS; ++slot) {
            const RemoteClientStatus& s = table.slot[slot];
            line += std::string(slot ? "," : "") + "{\"slot\":" + std::to_string(slot) +
                    ",\"connected\":" + std::to_string(s.connected) + ",\"alias\":" + jsonText(s.alias) +
                    ",\"userId\":" + jsonText(s.userId) + ",\"ip\":" + jsonText(s.ipAddress) +
                    ",\"traffic\":" + std::to_string(BvCKernel_GetNetTrafficLevel(slot)) + "}";
        }
        printLine(line + "]}");
    }

    // Splits a line into its first word and the rest, and the rest is read by each command. An
    // empty line is ignored without an error. Transfer commands are tried before cleanup and quit.
    void run(const std::string& line)
    {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "connect") {
            int mode = 0, relay = 0, requester = 0;
            std::string address, user;
            in >> mode >> address >> user >> relay >> requester;
            const int result = BvCKernel_Connect(mode, address.c_str(), relay, requester, user.c_str());
            printLine("{\"event\":\"connect\",\"result\":" + std::to_string(result) + "}");
        } else if (command == "send") {
            send(in);
        } else if (command == "stream") {
            stream(in);
        } else if (command == "disconnect") {
            int slot = -1;
            in >> slot;
            printLine("{\"event\":\"disconnect\",\"result\":" + std::to_string(BvCKernel_DisConnect(slot)) + "}");
        } else if (command == "logout") {
            BvCKernel_SvrLoggedOut();
        } else if (command == "block") {
            std::string id;
            in >> id;
            BvCKernel_SetBlockCnctUser(id.c_str());
        } else if (command == "autoanswer" || command == "firewall") {
            std::string value;
            in >> value;
            (command == "autoanswer" ? BvCKernel_SetAutoAnswer : BvCKernel_SetFirewall)(value == "on");
        } else if (command == "maxusers") {
            int n = 0;
            in >> n;
            BvCKernel_SetMaxCnctUsers(n);
        } else if (command == "status") {
            status();
        } else if (command == "traffic") {
            int slot = -1;
            in >> slot;
            printLine("{\"event\":\"traffic\",\"slot\":" + std::to_string(slot) +
                 ",\"level\":" + std::to_string(BvCKernel_GetNetTrafficLevel(slot)) + "}");
        } else if (command == "echo") {
            std::string rest;
            std::getline(in, rest);
            // Drops the one space after "echo", so "echo hi" prints "hi".
            printLine("{\"event\":\"echo\",\"text\":" + jsonText(rest.empty() ? rest : rest.substr(1)) + "}");
        } else if (peer_driver::runTransferCommand(command, in)) {
        } else if (command == "cleanup") {
            cleanup();
        } else if (command == "quit") {
            cleanup();
            // Ends app.exec in main after the kernel has already been cleaned up.
            QCoreApplication::quit();
        } else if (!command.empty()) {
            printLine("{\"event\":\"error\",\"reason\":\"unknown command\",\"command\":" + jsonText(command) + "}");
        }
    }

    Options options_;
    // The stream state below is shared by stream, which sets it up, and streamOne, which the
    // STREAM_TIMER drives until streamLeft_ reaches 0.
    const Media* streamMedia_ = nullptr;
    SelectiveSendInfo streamTargets_{};
    std::vector<uint8_t> streamRecord_;
    int streamLeft_ = 0;
    int streamCount_ = 0;
    bool up_ = false;
    int threadsBefore_ = 0;
    // Owns the manager windows, keyed by the role each prints as "to".
    std::map<std::string, std::unique_ptr<ManagerWindow>> managers_;
    kvo::test::CommandQueue commands_;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    // The callback returns false for an option it does not know. When readOptions gives back a
    // status, main exits with it before any kernel set-up.
    const auto status = kvo::test::readOptions(argc, argv, "peer_driver", usage,
                                               [&](const std::string& a, const kvo::test::NextWord& next) {
        if (a == "--bind") {
            options.bind = next();
        } else if (a == "--user") {
            options.user = next();
        } else if (a == "--alias") {
            options.alias = next();
        } else if (a == "--auto-answer") {
            options.autoAnswer = next() != "off";
        } else if (a == "--prompt") {
            const std::string answer = next();
            options.prompts.push_back(answer == "yes"  ? kvo::PromptAnswer::Yes
                                      : answer == "no" ? kvo::PromptAnswer::No
                                                       : kvo::PromptAnswer::Silent);
        } else if (a == "--block") {
            options.blocked.push_back(next());
        } else if (a == "--firewall") {
            options.firewall = true;
        } else if (a == "--max-users") {
            options.maxUsers = std::atoi(next().c_str());
        } else if (a == "--poll-voice") {
            options.pollVoiceMs = std::atoi(next().c_str());
        } else {
            return false;
        }
        return true;
    });
    if (status)
        return *status;
    // Set before the kernel starts, so its sockets can find the bind address.
    if (!options.bind.empty())
        setenv("KAVUNO_BIND_ADDRESS", options.bind.c_str(), 1);

    QCoreApplication app(argc, argv);
    kvo::ScriptedPrompter prompter;
    // The --prompt answers are queued in the order given on the command line.
    for (kvo::PromptAnswer answer : options.prompts)
        prompter.scriptAnswer(answer);
    kvo::setPrompter(&prompter);
    // Replaces the scripted prompter with the offer prompter in front of it. The scripted one
    // still answers every request that is not a file offer.
    peer_driver::installOfferPrompter(prompter, printLine);

    Driver driver(options);
    // Commands queue up until the loop runs; the reader is started before the kernel so that
    // the thread counts around start-up and clean-up compare like with like.
    const kvo::test::InputLines input([&driver](const std::string& line) { driver.queueCommand(line); });
    if (!driver.start())
        return 1;
    const int result = app.exec();
    // Clears the prompter before the scripted prompter goes out of scope at the end of main.
    kvo::setPrompter(nullptr);
    return result;
}
