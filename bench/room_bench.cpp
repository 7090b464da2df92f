// A room of real kavuno programs, every one sending its camera's video and one talking: the CPU
// and memory of each program, and the video and voice latencies from the talker (member 0) to
// one listener (member 1), for a room of ten beside a room of two in the same run.
//
// - CPU: user and system time from /proc/<pid>/stat over the measured interval, as a share of
//   one core; memory: the resident set (VmRSS) at its end.
// - Video: the talker's camera numbers each picture as it is taken (eight black or white cells
//   across its middle) and keeps when; the listener reads the number of each picture painted in
//   the talker's pane and keeps when it was painted. Camera to pane, on the monotonic clock
//   both processes share.
// - Voice: the talker's microphone holds marked tone bursts; mouth to ear from where each burst
//   was spoken to when the listener's speaker played its onset (see voice_bursts.h).
//
// - Bare work, beside each room in the same run: what the pictures of that room cost done plainly
//   with libjpeg-turbo and Qt in this process once the room has ended: each program decodes and
//   draws (into a pane-sized rectangle of a 32-bit canvas) the pictures of every other member and
//   its own, and codes its own camera's, as many of each as the listener was shown of the
//   talker's (every member's camera runs alike). Its CPU share over the measured time, and the
//   programs' mean CPU over it: the ratio.
//
// Each room runs in a process of its own (this program started again with --room), one after
// the other, on the loopback block $KVO_ROOM_BLOCK (the benchmarks' own block when unset).
//
// Idle: one program logged in at its main panel, in no room and with no peer (a second one idles
// beside it): its CPU share and its wake-ups a second (context switches of all its threads).
// With KVO_BENCH_DISPLAY=:N the programs show their windows on that X display instead of offscreen.
//
// Waiting boxes: the same two programs at their main panels on a laptop-sized screen of 640 x 400,
// where 30 friends' invitations come to the first: a few stand, the screen is full, and the rest
// wait under the notice that names them, unanswered, for the whole measurement; the second
// program, with nothing waiting, beside it.
//
// Board churn: a member whose board follows the board protocol's text alone (the test kit's
// board peer) joins a room of two programs with their boards open and adds rectangles and
// deletes them again with ordinary board messages, fifty at a time (a bundle of fifty object
// messages and one delete naming them: the peer kernel paces every message it sends, and one
// pair a message would take hours), with a page request after every 500 pairs that both
// programs answer once they have taken them: each program's resident set (VmRSS) before and
// after, and how long the pairs took.
//
// Usage: room_bench [seconds] [sizes]   (default 30 s and "2,10"; prints one table)
//        room_bench idle [seconds]      (default 20 s)
//        room_bench waiting [seconds]   (default 60 s)
//        room_bench board [pairs]       (default 300,000)
// A brief run measures 2 seconds, a room of two only; 2,000 pairs.
#include "bare_jpeg.h"
#include "brief_run.h"
#include "kvo/testing/child_process.h"
#include "kvo/testing/process_memory.h"
#include "loopback_blocks.h"
#include "process_cpu.h"
#include "room.h"
#include "voice_bursts.h"
#include "voice_tones.h"

#include "kvo/capture_device.h"
#include "kvo/server_protocol.h"

#include <QImage>
#include <QJsonDocument>
#include <QPainter>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

using namespace kvo::bench;
using kvo::room::Member;
using kvo::room::Room;

constexpr int kTalker = 0, kListener = 1;
// The nine-pane layout's video rectangle inside a pane.
const QJsonArray kVideoRect{2, 2, 162, 122};

std::string speakerFile(const std::string& home) { return home + "/speaker.wav"; }

// Every member at its main panel and on the virtual sound devices; the talker with the bursts in its microphone and a
// numbering camera, the listener with a speaker file.
const kvo::room::RoomPreparation devices([](int index, const std::string& home, std::map<std::string, std::string>& env) {
    // The audio threshold notice each login brings up is closed on the way in (Room::walkIn): the
    // programs are measured at their main panels, not inside its box.
    env["KAVUNO_WAVE_BACKEND"] = "virtual";
    if (index == kTalker) {
        writeWave(home + "/microphone.wav", microphoneLoop());
        env["KAVUNO_WAVE_MICROPHONE"] = home + "/microphone.wav";
        env["KVO_ROOM_STAMP_CAMERA"] = "1";
    }
    if (index == kListener)
        env["KAVUNO_WAVE_SPEAKER"] = speakerFile(home);
    // The programs run at the system's own intervals: the room's shortened heartbeat only
    // hastens giving up a killed member, and none is killed here.
    env.erase("KAVUNO_INTERVALS");
    if (const char* display = std::getenv("KVO_BENCH_DISPLAY")) {
        env["QT_QPA_PLATFORM"] = "xcb";
        env["DISPLAY"] = display;
    } else if (const char* screen = std::getenv("KVO_BENCH_SCREEN")) {
        env["QT_QPA_PLATFORM"] = std::string("offscreen:configfile=") + screen;
    }
});

// How many friends' invitations wait on the first program's full screen.
constexpr int kWaitingInvitations = 30;

// A screen of a small laptop's size for the offscreen programs, written once into the folder.
std::string smallScreen()
{
    const std::string path = (std::filesystem::temp_directory_path() / "kvo-bench-small-screen.json").string();
    std::ofstream(path) << R"({"screens":[{"name":"laptop","x":0,"y":0,"width":640,"height":400,)"
                        << R"("logicalDpi":96,"logicalBpi":96,"dpr":1}]})";
    return path;
}

// Friends invite the first program's user, one after another, as the server pushes it; true once
// the notice of what waits stands and no more invitations come on the screen (the rest wait).
bool inviteUntilTheScreenIsFull(Room& room, int* standing)
{
    using kvo::server::PUSH_INVITATION;
    for (int i = 0; i < kWaitingInvitations; ++i)
        room.directory().pushTo(room.member(0).userId(),
                                kvo::fake::makeFrame(PUSH_INVITATION.code, PUSH_INVITATION.sub,
                                                {"friend" + std::to_string(i), "1", std::to_string(20 + i), ""}));
    int last = -1, same = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const QJsonArray boxes = room.member(0).call("messageboxes").value("boxes").toArray();
        int invitations = 0;
        bool notice = false;
        for (const QJsonValue& b : boxes) {
            const QString kind = b.toObject().value("kind").toString();
            invitations += kind == QStringLiteral("invitation") ? 1 : 0;
            notice = notice || kind == QStringLiteral("not-shown");
        }
        same = notice && invitations == last ? same + 1 : 0;
        last = invitations;
        if (same >= 5) {
            *standing = invitations;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The bare work of one member over the measured time, as a share of one core: decoding and
// drawing `decodes` pictures and coding `encodes`, the camera's 320 x 240 test pattern with
// bare libjpeg-turbo, each decoded picture drawn by QPainter into the nine-pane layout's video
// rectangle of a 32-bit canvas. Measured on this process's clock (Qt's helper threads included).
double bareWorkPercent(int decodes, int encodes, double seconds)
{
    constexpr int w = 320, h = 240;
    const kvo::CaptureFormat format{w, h, kvo::CapturePixels::I420};
    std::vector<uint8_t> picture(format.imageBytes()), interleaved, pixels(std::size_t(w) * h * 3);
    std::vector<const uint8_t*> rows;
    std::vector<std::vector<uint8_t>> jpegs(16);
    for (std::size_t k = 0; k < jpegs.size(); ++k) {
        kvo::paintTestPattern(format, uint32_t(k * 8), picture.data());
        interleaveI420(picture.data(), w, h, interleaved, rows);
        jpegs[k].assign(65536, 0);
        bareCompress(rows.data(), w, h, JCS_YCbCr, jpegs[k]);
    }
    QImage canvas(187, 150, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::black);
    const QRect rect(2, 2, 160, 120);
    const double cpu0 = processCpuSeconds();
    for (int i = 0; i < decodes; ++i) {
        const std::vector<uint8_t>& jpeg = jpegs[std::size_t(i) % jpegs.size()];
        bareDecompress(jpeg.data(), jpeg.size(), pixels, w);
        QPainter p(&canvas);
        p.drawImage(rect, QImage(pixels.data(), w, h, w * 3, QImage::Format_RGB888));
    }
    std::vector<uint8_t> out;
    for (int i = 0; i < encodes; ++i) {
        kvo::paintTestPattern(format, uint32_t(i), picture.data()); // the camera, as the programs' does
        interleaveI420(picture.data(), w, h, interleaved, rows);
        out.assign(65536, 0);
        bareCompress(rows.data(), w, h, JCS_YCbCr, out);
    }
    return 100.0 * (processCpuSeconds() - cpu0) / seconds;
}

std::string text(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

// Each painted picture against the latest picture of the same number taken before it.
std::vector<double> videoLatenciesMs(const QJsonArray& taken, const QJsonArray& shown, long long from, long long to)
{
    std::vector<double> out;
    for (const QJsonValue& s : shown) {
        const int code = s.toArray()[0].toInt();
        const long long paintedAt = s.toArray()[1].toInteger();
        if (paintedAt < from || paintedAt > to)
            continue;
        long long takenAt = -1;
        for (const QJsonValue& t : taken)
            if (t.toArray()[0].toInt() == code && t.toArray()[1].toInteger() <= paintedAt)
                takenAt = t.toArray()[1].toInteger();
        if (takenAt >= 0)
            out.push_back(double(paintedAt - takenAt) / 1000);
    }
    return out;
}

QJsonArray numbers(const std::vector<double>& v)
{
    QJsonArray a;
    for (double x : v)
        a.append(x);
    return a;
}

// One room of roomSize() members, measured for seconds; prints a result line.
int measureRoom(int seconds)
{
    Room& room = Room::get();
    room.SetUp();
    if (!room.ready()) {
        std::cerr << "the room did not come together\n";
        room.TearDown();
        return 1;
    }
    Member& talker = room.member(kTalker);
    Member& listener = room.member(kListener);
    // Talk held down: every buffer goes out, so the bursts arrive apart as they were spoken.
    const QJsonObject talking = talker.call("voice.hold", {{"down", true}});
    const int slot = listener.slotOf(talker.userId());
    const QJsonObject watching = listener.call("video.watch", {{"slot", slot}, {"rect", kVideoRect}});
    if (!talking.value("down").toBool() || !watching.value("ok").toBool()) {
        std::cerr << "no talk or no watch: " << text(talking) << " " << text(watching) << "\n";
        room.TearDown();
        return 1;
    }
    const std::string speaker = speakerFile(listener.home());
    SpeakerWatch watch(speaker);
    // The voice link and the pictures settle.
    std::this_thread::sleep_for(std::chrono::seconds(fullOrBrief(3, 1)));
    const std::size_t before = kvo::e2e::speakerSamples(speaker).size();
    const QJsonObject restarted = talker.call("voice.restart");
    if (!restarted.value("ok").toBool()) {
        std::cerr << "the talker's microphone did not open again: " << text(restarted) << "\n";
        room.TearDown();
        return 1;
    }
    const double originUs = (restarted.value("before").toDouble() + restarted.value("after").toDouble()) / 2;

    std::vector<long long> ticks0;
    for (int i = 0; i < room.size(); ++i)
        ticks0.push_back(cpuMicros(room.member(i).process().pid()));
    const long long from = monotonicMicros();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long long to = monotonicMicros();
    QJsonArray cpu, rss;
    for (int i = 0; i < room.size(); ++i) {
        const pid_t pid = room.member(i).process().pid();
        cpu.append(cpuPercent(cpuMicros(pid) - ticks0[std::size_t(i)], double(to - from) / 1e6));
        rss.append(double(kvo::test::processMemory(pid).residentKb) / 1024);
    }

    const QJsonArray taken = talker.call("video.stamps").value("taken").toArray();
    const QJsonArray shown = listener.call("video.stamps").value("shown").toArray();
    const std::vector<double> video = videoLatenciesMs(taken, shown, from, to);
    const Shares voice = burstLatencies(kvo::e2e::speakerSamples(speaker), before, watch.growth(), originUs);
    const int members = room.size();
    room.TearDown();

    int takenInside = 0;
    for (const QJsonValue& t : taken)
        takenInside += t.toArray()[1].toInteger() >= from && t.toArray()[1].toInteger() <= to ? 1 : 0;
    // The room has ended: the same pictures, done bare, on the same machine.
    const int pictures = int(video.size());
    const double bare = bareWorkPercent(members * pictures, pictures, double(to - from) / 1e6);
    const QJsonObject result{{"event", "result"},     {"members", members}, {"seconds", double(to - from) / 1e6},
                             {"cpu", cpu},            {"rss", rss},             {"video", numbers(video)},
                             {"taken", takenInside},  {"voice", numbers(voice.total)}, {"bare", bare}};
    std::printf("%s\n", text(result).c_str());
    std::fflush(stdout);
    return 0;
}

struct Column {
    int members = 0;
    std::vector<double> cpu, rss, video, voice;
    int taken = 0;
    double seconds = 0;
    double bare = 0;
};

// Context switches of each thread of the process, and its time on a CPU (schedstat, in
// nanoseconds): thread id, name, counts.
struct ThreadSwitches {
    std::string tid, name;
    long switches;
    long long cpuNs;
};
std::vector<ThreadSwitches> threadSwitches(pid_t pid)
{
    std::vector<ThreadSwitches> out;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        std::ifstream status(task.path() / "status");
        long n = 0;
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                n += std::stol(line.substr(line.find(':') + 1));
        std::ifstream schedstat(task.path() / "schedstat");
        long long ns = 0;
        schedstat >> ns;
        out.push_back({task.path().filename().string(), name, n, ns});
    }
    return out;
}

// Context switches between two readings of a process's threads: a thread that ended meanwhile
// (Qt's pooled threads end after idling) would take its whole count out of a process-wide sum,
// so each thread still there counts what it added, and a new one all of its count.
long switchesSince(const std::vector<ThreadSwitches>& before, const std::vector<ThreadSwitches>& after)
{
    long n = 0;
    for (const ThreadSwitches& t : after) {
        long start = 0;
        for (const ThreadSwitches& b : before)
            if (b.tid == t.tid)
                start = b.switches;
        n += t.switches - start;
    }
    return n;
}

// Idle programs at their main panels: CPU and wake-ups of each over seconds, and the threads of
// the first program that woke, busiest first; prints a result line.
int measureIdle(int seconds, bool boxesWaiting)
{
    if (boxesWaiting)
        setenv("KVO_BENCH_SCREEN", smallScreen().c_str(), 1);
    Room& room = Room::get();
    room.stopAtPanel();
    room.SetUp();
    if (!room.ready()) {
        std::cerr << "the programs did not reach their main panels\n";
        room.TearDown();
        return 1;
    }
    int standing = 0;
    if (boxesWaiting && !inviteUntilTheScreenIsFull(room, &standing)) {
        std::cerr << "the invitations did not fill the first program's screen\n";
        room.TearDown();
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(fullOrBrief(3, 1))); // start-up work settles
    std::vector<long long> ticks0;
    std::vector<std::vector<ThreadSwitches>> switches0;
    for (int i = 0; i < room.size(); ++i) {
        ticks0.push_back(cpuMicros(room.member(i).process().pid()));
        switches0.push_back(threadSwitches(room.member(i).process().pid()));
    }
    const std::vector<ThreadSwitches>& threads0 = switches0[0];
    const long long from = monotonicMicros();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double elapsed = double(monotonicMicros() - from) / 1e6;
    QJsonArray cpu, wakeups;
    for (int i = 0; i < room.size(); ++i) {
        const pid_t pid = room.member(i).process().pid();
        cpu.append(cpuPercent(cpuMicros(pid) - ticks0[std::size_t(i)], elapsed));
        wakeups.append(double(switchesSince(switches0[std::size_t(i)], threadSwitches(pid))) / elapsed);
    }
    struct Busy {
        double wakeups, cpuMsPerSecond;
        std::string thread;
        bool operator<(const Busy& o) const { return wakeups < o.wakeups; }
    };
    std::vector<Busy> busy;
    for (const ThreadSwitches& t : threadSwitches(room.member(0).process().pid())) {
        ThreadSwitches before{};
        for (const ThreadSwitches& b : threads0)
            if (b.tid == t.tid)
                before = b;
        if (t.switches > before.switches)
            busy.push_back({double(t.switches - before.switches) / elapsed, double(t.cpuNs - before.cpuNs) / 1e6 / elapsed,
                            t.tid + " " + t.name});
    }
    std::sort(busy.rbegin(), busy.rend());
    QJsonArray threads;
    for (const Busy& b : busy) {
        char line[160];
        std::snprintf(line, sizeof line, "%8.1f wake-ups/s %7.3f ms CPU/s  thread %s", b.wakeups, b.cpuMsPerSecond,
                      b.thread.c_str());
        threads.append(QString::fromUtf8(line));
    }
    room.TearDown();
    std::printf("%s\n", text({{"event", "idle"}, {"seconds", elapsed}, {"cpu", cpu}, {"wakeups", wakeups},
                                {"threads", threads}, {"standing", standing}}).c_str());
    std::fflush(stdout);
    return 0;
}

// The board peer joins the room of two, and sends pairs; prints a result line.
int measureBoardChurn(long long pairs)
{
    Room& room = Room::get();
    room.SetUp();
    if (!room.ready()) {
        std::cerr << "the room did not come together\n";
        room.TearDown();
        return 1;
    }
    const auto fail = [&](const std::string& why) {
        std::cerr << why << "\n";
        room.TearDown();
        return 1;
    };
    for (int i = 0; i < room.size(); ++i)
        if (!room.member(i).call("board.open").value("ok").toBool())
            return fail(room.member(i).userId() + "'s board did not open");
    const std::string peerUser = "bp";
    kvo::test::ChildProcess peer("board_peer", {"--bind", room.address(10 + room.size()), "--user", peerUser});
    if (!peer.waitFor(kvo::test::isEvent("ready"), 30000))
        return fail("the board peer did not start");
    // He enters the room as a member does before asking anyone: the server lists him there.
    if (!room.seat(peerUser, peerUser, room.address(10 + room.size())))
        return fail("the board peer was not seated in the room");
    for (int i = 0; i < room.size(); ++i)
        peer.send("connect " + room.member(i).address() + " " + room.member(i).userId());
    for (int i = 0; i < room.size(); ++i)
        if (!room.member(i).callUntil("panes", {}, [&](const QJsonObject& a) { return kvo::room::slotIn(a, peerUser) >= 0; },
                                      kvo::room::roomWait(60000)))
            return fail(room.member(i).userId() + " does not show the board peer");
    // The owner's board goes to the newcomer, and the programs settle.
    std::this_thread::sleep_for(std::chrono::seconds(fullOrBrief(5, 1)));
    QJsonArray before, after;
    for (int i = 0; i < room.size(); ++i)
        before.append(double(kvo::test::processMemory(room.member(i).process().pid()).residentKb) / 1024);
    const long long from = monotonicMicros();
    peer.send("churn 0 " + std::to_string(pairs) + " 50");
    const auto churned = peer.waitFor(kvo::test::isEvent("churned"), int(std::min<long long>(3600000, 120000 + pairs)));
    const double seconds = double(monotonicMicros() - from) / 1e6;
    if (!churned)
        return fail("the pairs were not all taken (" +
                    std::to_string(peer.linesMatching(kvo::test::isEvent("error")).size()) + " errors from the peer)");
    std::this_thread::sleep_for(std::chrono::seconds(fullOrBrief(3, 1)));
    for (int i = 0; i < room.size(); ++i)
        after.append(double(kvo::test::processMemory(room.member(i).process().pid()).residentKb) / 1024);
    peer.send("quit");
    peer.finish(15000);
    room.TearDown();
    std::printf("%s\n", text({{"event", "board"}, {"pairs", double(churned->value("pairs").toDouble())},
                                {"seconds", seconds}, {"before", before}, {"after", after}}).c_str());
    std::fflush(stdout);
    return 0;
}

std::vector<double> values(const QJsonArray& a)
{
    std::vector<double> v;
    for (const QJsonValue& x : a)
        v.push_back(x.toDouble());
    return v;
}

double largest(const std::vector<double>& v) { return v.empty() ? NAN : *std::max_element(v.begin(), v.end()); }

void printTable(const std::vector<Column>& columns)
{
    auto row = [&](const char* name, const std::function<std::string(const Column&)>& cell) {
        std::printf("%-44s", name);
        for (const Column& c : columns)
            std::printf("%22s", cell(c).c_str());
        std::printf("\n");
    };
    auto two = [](double a, double b, int decimals) {
        char s[64];
        std::snprintf(s, sizeof s, "%.*f / %.*f", decimals, a, decimals, b);
        return std::string(s);
    };
    std::printf("\n");
    row("programs in the room", [](const Column& c) { return std::to_string(c.members); });
    row("measured, s", [](const Column& c) { return std::to_string(int(c.seconds + 0.5)); });
    row("CPU per program, % of one core (mean / max)",
        [&](const Column& c) { return two(mean(c.cpu), largest(c.cpu), 1); });
    row("memory per program, RSS MiB (mean / max)", [&](const Column& c) { return two(mean(c.rss), largest(c.rss), 1); });
    row("video m0 -> m1, ms (p50 / p99)",
        [&](const Column& c) { return two(percentile(c.video, 0.5), percentile(c.video, 0.99), 1); });
    row("  pictures shown / taken", [](const Column& c) {
        return std::to_string(c.video.size()) + " / " + std::to_string(c.taken);
    });
    row("voice m0 -> m1 mouth to ear, ms (p50 / p99)",
        [&](const Column& c) { return two(percentile(c.voice, 0.5), percentile(c.voice, 0.99), 0); });
    row("  bursts heard", [](const Column& c) { return std::to_string(c.voice.size()); });
    row("bare decode+draw+code, % of one core", [](const Column& c) {
        char s[32];
        std::snprintf(s, sizeof s, "%.2f", c.bare);
        return std::string(s);
    });
    row("CPU per program / bare work (mean)", [&](const Column& c) {
        char s[32];
        std::snprintf(s, sizeof s, "%.2fx", c.bare > 0 ? mean(c.cpu) / c.bare : NAN);
        return std::string(s);
    });
    std::printf("\nCPU per program (%%), each member:\n");
    for (const Column& c : columns) {
        std::printf("  %2d programs:", c.members);
        for (double x : c.cpu)
            std::printf(" %.1f", x);
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    // Apart from the room scenario's programs, which may run at the same time.
    setenv("KVO_ROOM_BLOCK", std::to_string(int(kRoomBlock)).c_str(), 0);
    // The rooms' own processes measure for as long as they are told.
    if (argc > 2 && std::string(argv[1]) == "--room")
        return measureRoom(std::max(1, std::atoi(argv[2])));
    if (argc > 2 && std::string(argv[1]) == "--idle")
        return measureIdle(std::max(1, std::atoi(argv[2])), false);
    if (argc > 2 && std::string(argv[1]) == "--waiting")
        return measureIdle(std::max(1, std::atoi(argv[2])), true);
    if (argc > 2 && std::string(argv[1]) == "--board")
        return measureBoardChurn(std::max(0LL, std::atoll(argv[2])));
    if (argc > 1 && std::string(argv[1]) == "board") {
        const long long pairs = argc > 2 ? std::max(1LL, std::atoll(argv[2])) : fullOrBrief(300000LL, 2000LL);
        kvo::test::ChildProcess churn("room_bench", {"--board", std::to_string(pairs)}, {{"KVO_ROOM_MEMBERS", "2"}});
        const auto result = churn.waitFor(kvo::test::isEvent("board"), int(std::min<long long>(4000000, 400000 + pairs)));
        churn.finish(60000);
        if (!result) {
            std::fprintf(stderr, "the board churn gave no result\n");
            return 1;
        }
        std::printf("\nboard messages from a member: %.0f pairs {a rectangle added, deleted again} in %.1f s\n",
                    result->value("pairs").toDouble(), result->value("seconds").toDouble());
        const QJsonArray before = result->value("before").toArray(), after = result->value("after").toArray();
        for (int i = 0; i < before.size(); ++i)
            std::printf("  program %d: RSS %.1f MiB before, %.1f MiB after: %+.1f MiB\n", i, before[i].toDouble(),
                        after[i].toDouble(), after[i].toDouble() - before[i].toDouble());
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "waiting") {
        const int seconds = argc > 2 ? std::max(5, std::atoi(argv[2])) : fullOrBrief(60, 2);
        kvo::test::ChildProcess waiting("room_bench", {"--waiting", std::to_string(seconds)}, {{"KVO_ROOM_MEMBERS", "2"}});
        const auto result = waiting.waitFor(kvo::test::isEvent("idle"), (400 + seconds) * 1000);
        waiting.finish(60000);
        if (!result) {
            std::fprintf(stderr, "the programs gave no result\n");
            return 1;
        }
        const QJsonArray cpu = result->value("cpu").toArray(), wakeups = result->value("wakeups").toArray();
        const int standing = result->value("standing").toInt();
        std::printf("\nat the main panel on a 640 x 400 screen, %.0f s:\n", result->value("seconds").toDouble());
        const char* what[] = {"%d invitations waiting on a full screen (%d standing)", "nothing waiting"};
        for (int i = 0; i < cpu.size() && i < 2; ++i) {
            char label[128];
            std::snprintf(label, sizeof label, what[i], kWaitingInvitations - standing, standing);
            std::printf("  program %d, %s: CPU %.2f %% of one core, %.1f wake-ups a second\n", i, label, cpu[i].toDouble(),
                        wakeups[i].toDouble());
        }
        std::printf("program 0's threads that woke:\n");
        for (const QJsonValue& t : result->value("threads").toArray())
            std::printf("  %s\n", t.toString().toUtf8().constData());
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "idle") {
        const int seconds = argc > 2 ? std::max(5, std::atoi(argv[2])) : fullOrBrief(20, 2);
        kvo::test::ChildProcess idle("room_bench", {"--idle", std::to_string(seconds)}, {{"KVO_ROOM_MEMBERS", "2"}});
        const auto result = idle.waitFor(kvo::test::isEvent("idle"), (300 + seconds) * 1000);
        idle.finish(60000);
        if (!result) {
            std::fprintf(stderr, "the idle programs gave no result\n");
            return 1;
        }
        std::printf("\nidle at the main panel, no peers, %.0f s (%s)\n", result->value("seconds").toDouble(),
                    std::getenv("KVO_BENCH_DISPLAY") ? std::getenv("KVO_BENCH_DISPLAY") : "offscreen");
        const QJsonArray cpu = result->value("cpu").toArray(), wakeups = result->value("wakeups").toArray();
        for (int i = 0; i < cpu.size(); ++i)
            std::printf("  program %d: CPU %.2f %% of one core, %.1f wake-ups a second\n", i, cpu[i].toDouble(),
                        wakeups[i].toDouble());
        std::printf("program 0's threads that woke:\n");
        for (const QJsonValue& t : result->value("threads").toArray())
            std::printf("  %s\n", t.toString().toUtf8().constData());
        return 0;
    }

    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : fullOrBrief(30, 2);
    std::vector<int> sizes;
    std::istringstream list(argc > 2 ? argv[2] : fullOrBrief("2,10", "2"));
    for (std::string size; std::getline(list, size, ',');)
        sizes.push_back(std::atoi(size.c_str()));
    std::vector<Column> columns;
    for (int size : sizes) {
        std::fprintf(stderr, "room of %d programs...\n", size);
        kvo::test::ChildProcess room("room_bench", {"--room", std::to_string(seconds)},
                                    {{"KVO_ROOM_MEMBERS", std::to_string(size)}});
        const auto result = room.waitFor(kvo::test::isEvent("result"), (300 + seconds) * 1000);
        room.finish(60000);
        if (!result) {
            std::fprintf(stderr, "the room of %d gave no result\n", size);
            return 1;
        }
        Column c;
        c.members = result->value("members").toInt();
        c.seconds = result->value("seconds").toDouble();
        c.cpu = values(result->value("cpu").toArray());
        c.rss = values(result->value("rss").toArray());
        c.video = values(result->value("video").toArray());
        c.voice = values(result->value("voice").toArray());
        c.taken = result->value("taken").toInt();
        c.bare = result->value("bare").toDouble();
        columns.push_back(std::move(c));
    }
    printTable(columns);
    return 0;
}
