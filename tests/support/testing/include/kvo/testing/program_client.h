#pragma once
// The test control channel of a real program (tests/support/program_control), seen from a
// scenario: one JSON command line in, its answer (matched by id) out, and a bounded poll that
// asks again until the answer says what the scenario waits for.
#include "kvo/testing/build_dir.h"
#include "kvo/testing/child_process.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace kvo::test {

using ReplyMatch = std::function<bool(const QJsonObject&)>;

class ProgramClient {
public:
    explicit ProgramClient(ChildProcess& process) : process_(process) {}

    // Waits for the channel's first line, which it writes once the program's loop runs.
    bool started(int timeoutMs = 30000)
    {
        return process_.waitFor([](const QJsonObject& l) { return l.value("event") == "control"; }, timeoutMs)
            .has_value();
    }

    // The answer to one command, or {"ok": false, "error": ...} when none came within the bound
    // (stretched on a busy machine, as every wait of the kit is).
    QJsonObject call(const std::string& command, QJsonObject arguments = {}, int timeoutMs = kCallMs)
    {
        return callBefore(command, std::move(arguments), std::chrono::steady_clock::now() + scaledWait(timeoutMs));
    }

    // Asks until done says yes, within a bound (stretched on a busy machine). A question asked
    // near the end waits for its answer only as long as the bound lasts, so the whole wait ends
    // within it. The last answer is left in last, when given, for a failure's text.
    bool until(const std::string& command, const QJsonObject& arguments, const ReplyMatch& done,
               int timeoutMs = 60000, QJsonObject* last = nullptr)
    {
        const auto deadline = std::chrono::steady_clock::now() + scaledWait(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            const QJsonObject answer =
                callBefore(command, arguments, std::min(deadline, std::chrono::steady_clock::now() + scaledWait(kCallMs)));
            if (last)
                *last = answer;
            if (done(answer))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    bool until(const std::string& command, const ReplyMatch& done, int timeoutMs = 60000,
               QJsonObject* last = nullptr)
    {
        return until(command, {}, done, timeoutMs, last);
    }

    ChildProcess& process() { return process_; }

    // How long one command waits for its answer, before the stretch.
    static constexpr int kCallMs = 20000;

private:
    QJsonObject callBefore(const std::string& command, QJsonObject arguments, std::chrono::steady_clock::time_point deadline)
    {
        const int id = nextId_++;
        arguments.insert("id", id);
        arguments.insert("cmd", QString::fromStdString(command));
        process_.send(QJsonDocument(arguments).toJson(QJsonDocument::Compact).toStdString());
        const auto reply = process_.waitFor(
            [id](const QJsonObject& line) { return line.value("reply").toInt(-1) == id; }, deadline);
        return reply ? *reply
                     : QJsonObject{{"ok", false}, {"error", "no answer to " + QString::fromStdString(command)}};
    }

    ChildProcess& process_;
    int nextId_ = 1;
};

// What a scenario gives the real program it starts: its own program folder and private run-time
// folder (home/run, made here: the one-copy lock lives there), no desktop bus, the loopback
// address it binds, the virtual camera and sound devices, MIDI recorded to home/midi.txt, the
// offscreen platform, and the control channel preloaded. Callers add or replace entries.
inline std::map<std::string, std::string> programEnvironment(const std::string& home, const std::string& bindAddress)
{
    const std::string runtime = home + "/run";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    return {{"QT_QPA_PLATFORM", "offscreen"},
            {"HOME", home},
            {"KAVUNO_HOME", home},
            {"XDG_RUNTIME_DIR", runtime},
            {"XDG_CONFIG_HOME", home + "/.config"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime + "/no-bus"},
            {"KAVUNO_BIND_ADDRESS", bindAddress},
            {"KAVUNO_VIDEO_BACKEND", "virtual"},
            {"KAVUNO_WAVE_BACKEND", "virtual"},
            {"KAVUNO_MIDI_OUT", "record:" + home + "/midi.txt"},
            {"LD_PRELOAD", testBuildDir() + "/lib/libkvo_program_control.so"}};
}

// A reply as one line of text, for a failure's message.
inline std::string jsonLine(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// A reply's field is true: program.until("status", has("panel")).
inline ReplyMatch has(const char* key)
{
    return [key](const QJsonObject& r) { return r.value(key).toBool(); };
}

} // namespace kvo::test
