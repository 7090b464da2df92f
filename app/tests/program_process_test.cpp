// The program itself as a user starts it: it brings every library up, a second copy of the same
// user is refused while the first runs and may start once the first was killed, and the
// desktop's termination signal ends it cleanly. Clients bind 127.2.0.x.
#include "kvo/testing/child_process.h"
#include "kvo/testing/loopback.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <map>
#include <string>
#include <memory>
#include <vector>

namespace {

using kvo::test::ChildProcess;

// A bound, never what the test asserts (the child's waits stretch it on a busy machine).
constexpr int kWaitMs = 30000;

// A debug line of the program that says text.
kvo::test::LineMatch says(const std::string& text)
{
    return [text](const QJsonObject& line) { return line.value("line").toString().toStdString().find(text) != std::string::npos; };
}

// One run of kavuno, its debug lines (on its standard error) read with its output.
std::unique_ptr<ChildProcess> start(const std::map<std::string, std::string>& env)
{
    return std::make_unique<ChildProcess>("kavuno", std::vector<std::string>{}, env,
                                          ChildProcess::StandardError::WithOutput);
}

bool said(ChildProcess& program, const std::string& text) { return !program.linesMatching(says(text)).empty(); }

// Where the first line that says text stands among the program's lines, or npos.
std::size_t indexOf(ChildProcess& program, const std::string& text)
{
    const std::vector<QJsonObject> lines = program.lines();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (says(text)(lines[i]))
            return i;
    return std::string::npos;
}

std::string output(ChildProcess& program)
{
    std::string all;
    for (const QJsonObject& line : program.lines())
        all += line.value("line").toString().toStdString() + "\n";
    return all;
}

TEST(Program, OneCopyPerUserStartsEveryLibraryAndEndsCleanlyOnTheDesktopsSignal)
{
    QTemporaryDir home, runtime;
    ASSERT_TRUE(home.isValid() && runtime.isValid());
    const std::map<std::string, std::string> env = {
        {"QT_QPA_PLATFORM", "offscreen"},          {"KAVUNO_DEBUG", "1"},
        {"KAVUNO_HOME", home.path().toStdString()}, {"XDG_RUNTIME_DIR", runtime.path().toStdString()},
        {"KAVUNO_BIND_ADDRESS", kvo::test::loopbackAddress(2, 2)}, {"KAVUNO_WAVE_BACKEND", "none"},
        {"KAVUNO_VIDEO_BACKEND", "virtual"},       {"KAVUNO_MIDI_OUT", "record:" + home.path().toStdString() + "/midi.txt"}};

    auto first = start(env);
    ASSERT_TRUE(first->waitFor(says("kavuno: all libraries started"), kWaitMs)) << output(*first);

    auto second = start(env);
    ASSERT_TRUE(second->waitFor(says("kavuno: another copy is running"), kWaitMs)) << output(*second);
    EXPECT_FALSE(said(*second, "libraries started"));
    ::kill(second->pid(), SIGTERM);
    EXPECT_EQ(second->waitForExit(kWaitMs), -1);

    first->kill9();
    auto third = start(env);
    ASSERT_TRUE(third->waitFor(says("kavuno: all libraries started"), kWaitMs)) << output(*third);
    ::kill(third->pid(), SIGTERM);
    EXPECT_EQ(third->waitForExit(kWaitMs), 0) << output(*third);
    EXPECT_TRUE(third->waitFor(says("kavuno: ended"), kWaitMs));
    EXPECT_LT(indexOf(*third, "libraries cleaned up"), indexOf(*third, "kavuno: ended"));
}

} // namespace
