#pragma once
// The test control channel of a real program (tests/support/program_control), seen from a
// scenario: one JSON command line in, its answer (matched by id) out, and a bounded poll that
// asks again until the answer says what the scenario waits for. Needs tests/e2e/child_process.h
// on the include path, as every scenario that starts a program has.
#include "child_process.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace kvo::testing {

using ReplyMatch = std::function<bool(const QJsonObject&)>;

class ProgramClient {
public:
    explicit ProgramClient(kvo::e2e::ChildProcess& process) : process_(process) {}

    // Waits for the channel's first line, which it writes once the program's loop runs.
    bool started(int timeoutMs = 30000)
    {
        return process_.waitFor([](const QJsonObject& l) { return l.value("event") == "control"; }, timeoutMs)
            .has_value();
    }

    // The answer to one command, or {"ok": false, "error": ...} when none came within the bound.
    QJsonObject call(const std::string& command, QJsonObject arguments = {}, int timeoutMs = 20000)
    {
        const int id = nextId_++;
        arguments.insert("id", id);
        arguments.insert("cmd", QString::fromStdString(command));
        process_.send(QJsonDocument(arguments).toJson(QJsonDocument::Compact).toStdString());
        const auto reply = process_.waitFor(
            [id](const QJsonObject& line) { return line.value("reply").toInt(-1) == id; }, timeoutMs);
        return reply ? *reply
                     : QJsonObject{{"ok", false}, {"error", "no answer to " + QString::fromStdString(command)}};
    }

    // Asks until done says yes, within a bound (stretched on a busy machine). The last answer
    // is left in last, when given, for a failure's text.
    bool until(const std::string& command, const QJsonObject& arguments, const ReplyMatch& done,
               int timeoutMs = 60000, QJsonObject* last = nullptr)
    {
        const auto deadline = std::chrono::steady_clock::now() + kvo::e2e::scaledWait(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            const QJsonObject answer = call(command, arguments);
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

    kvo::e2e::ChildProcess& process() { return process_; }

private:
    kvo::e2e::ChildProcess& process_;
    int nextId_ = 1;
};

// A reply's field is true: program.until("status", has("panel")).
inline ReplyMatch has(const char* key)
{
    return [key](const QJsonObject& r) { return r.value(key).toBool(); };
}

} // namespace kvo::testing
