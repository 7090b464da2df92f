// What a first-time user meets when he follows the README: the directory fake started in the
// background of his terminal, the community harness logging in to a server that is not there,
// says nothing or refuses him, a second client on an address whose ports are taken, and runs
// of the harness that nobody watches. Each test uses its own block of addresses (127.B.L.x: the
// fake on .1, clients on .2), so tests run side by side.
#include "kvo/testing/build_dir.h"
#include "kvo/testing/child_process.h"
#include "kvo/testing/loopback.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kvo::e2e {
using namespace kvo::test;
namespace {

constexpr int kWait = 20000;

std::string address(int block, int host) { return kvo::test::loopbackAddress(block, host); }

void dumpOnFailure(const std::string& name, ChildProcess& child)
{
    if (!::testing::Test::HasFailure())
        return;
    for (const QJsonObject& line : child.lines())
        std::cerr << name << ": " << line.value("line").toString().toStdString() << line.value("event").toString().toStdString()
                  << "\n";
}

// The process state letter of /proc/PID/stat ('T' when stopped); 0 when it cannot be read.
char processState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

// `fake-directory ... &` typed into a terminal: the fake runs in a process group of its own
// that is not the terminal's foreground group, with the terminal as its standard input.
TEST(FirstUse, ADirectoryStartedInTheBackgroundOfATerminalKeepsServing)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    int out[2], pidPipe[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(pidPipe), 0);
    const std::string program = testBuildDir() + "/bin/fake-directory";
    const std::string listen = address(211, 1) + ":4000";

    // The shell: leads a session whose terminal is the pty, and waits for its background job,
    // so that the job's group is not orphaned (an orphaned group's reads fail instead of stopping).
    const pid_t shell = fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        setsid();
        const int tty = open(slave.c_str(), O_RDWR);
        if (tty < 0)
            _exit(3);
        const pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            dup2(tty, 0);
            dup2(out[1], 1);
            close(out[0]);
            close(pidPipe[0]);
            close(pidPipe[1]);
            execl(program.c_str(), program.c_str(), "--json", "--listen", listen.c_str(), static_cast<char*>(nullptr));
            _exit(4);
        }
        setpgid(job, job);
        (void)!write(pidPipe[1], &job, sizeof job);
        int status = 0;
        waitpid(job, &status, 0);
        _exit(0);
    }
    close(out[1]);
    close(pidPipe[1]);
    pid_t job = -1;
    ASSERT_EQ(read(pidPipe[0], &job, sizeof job), static_cast<ssize_t>(sizeof job));
    close(pidPipe[0]);

    // The fake's lines, read until it says it runs in the background (bounded by the poll).
    std::string lines;
    bool background = false;
    for (int waited = 0; waited < kWait && !background; waited += 100) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) == 1) {
            char buffer[512];
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            lines.append(buffer, std::size_t(n));
            background = lines.find("\"background\"") != std::string::npos;
        }
    }
    EXPECT_TRUE(background) << "the fake did not go on in the background; its lines: " << lines;
    EXPECT_NE(lines.find("\"listening\""), std::string::npos) << lines;
    EXPECT_NE(processState(job), 'T') << "the fake was stopped by its terminal";

    kill(job, SIGKILL);
    int status = 0;
    waitpid(shell, &status, 0);
    close(out[0]);
    close(master);
}

// The harness as a first-time user starts it, unattended so that its message boxes are printed.
std::vector<std::string> harnessArgs(int block, const std::string& password, const std::string& shots)
{
    return {"--server", address(block, 1) + ":4000", "--bind", address(block, 2), "--user", "mira",
            "--password", password, "--screenshots", shots};
}

TEST(FirstUse, ALoginThatFailsSaysWhatHappenedAndOffersRegistrationOnlyWhenRefused)
{
    struct Case {
        const char* name;
        int block;
        bool directory;
        std::vector<std::string> directoryExtra;
        std::string password;
        std::string told; // {server}: the address it was sent to
        bool offersRegistration;
    };
    const Case cases[] = {
        {"nothing listens", 212, false, {}, "tea", "Cannot reach the server at {server}.", false},
        {"a silent server", 213, true, {"--do", "silent on"}, "tea", "No answer from the server at {server}.",
         false},
        {"a wrong password", 214, true, {}, "coffee", "Wrong user id or password.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ChildProcess> directory;
        if (c.directory) {
            std::vector<std::string> args = {"--json", "--listen", address(c.block, 1) + ":4000", "--user", "mira:tea:Mira"};
            args.insert(args.end(), c.directoryExtra.begin(), c.directoryExtra.end());
            directory = std::make_unique<ChildProcess>("fake-directory", args);
            ASSERT_TRUE(directory->waitFor(isEvent("listening"), kWait));
        }
        QTemporaryDir shots;
        ChildProcess harness("community-harness", harnessArgs(c.block, c.password, shots.path().toStdString() + "/"),
                             {{"KAVUNO_INTERVALS", "server.exchange_wait=500"}});
        const auto failure = harness.waitFor(startsWith("login-failure "), kWait);
        ASSERT_TRUE(failure) << "the failure was not told";
        std::string told = c.told;
        if (const auto at = told.find("{server}"); at != std::string::npos)
            told.replace(at, std::string("{server}").size(), address(c.block, 1) + ":4000");
        EXPECT_EQ(failure->value("line").toString().toStdString(), "login-failure " + told);
        const auto box = harness.waitFor(startsWith("message-box "), kWait);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->value("line").toString().toStdString(),
                  "message-box " + told + (c.offersRegistration ? " Register a new user?" : ""));
        EXPECT_EQ(harness.finish(kWait), 1) << "the harness went on without a login";
        dumpOnFailure("harness", harness);
        if (directory)
            directory->send("quit");
    }
}

// Nobody answers a message box in a run with --screenshots: the top room the user may not
// enter is told in a line, and the run ends with its pictures.
TEST(FirstUse, AnUnattendedRunNeverWaitsOnAMessageBox)
{
    ChildProcess directory("fake-directory", {"--json", "--listen", address(215, 1) + ":4000", "--user", "mira:tea:Mira"});
    ASSERT_TRUE(directory.waitFor(isEvent("listening"), kWait));
    QTemporaryDir shots;
    std::vector<std::string> args = harnessArgs(215, "tea", shots.path().toStdString() + "/");
    args.insert(args.end(), {"--top-room", "3"});
    ChildProcess harness("community-harness", args);
    EXPECT_TRUE(harness.waitFor(startsWith("message-box Sorry, You have no authority to enter this top room."), kWait));
    EXPECT_TRUE(harness.waitFor(startsWith("screenshots "), kWait)) << "the run waited";
    EXPECT_EQ(harness.finish(kWait), 0);
    EXPECT_TRUE(QDir(shots.path()).exists("top_room.png"));
    dumpOnFailure("harness", harness);
    directory.send("quit");
}

// A second client started on the address of a running one cannot take the peer ports: it says
// so and ends, instead of running where no peer can reach it.
TEST(FirstUse, ASecondClientOnTheSameAddressSaysItsPortsAreTaken)
{
    ChildProcess directory("fake-directory", {"--json", "--listen", address(216, 1) + ":4000", "--user", "mira:tea:Mira",
                                              "--user", "jonas:jazz:Jonas"});
    ASSERT_TRUE(directory.waitFor(isEvent("listening"), kWait));
    ChildProcess first("community_driver", {"--server", address(216, 1) + ":4000", "--bind", address(216, 2), "--user",
                                            "jonas", "--password", "jazz"});
    const auto firstStart = first.waitFor(isEvent("startup"), kWait);
    ASSERT_TRUE(firstStart);
    EXPECT_FALSE(firstStart->value("portsTaken").toBool());
    ASSERT_TRUE(first.waitFor(isEvent("ready"), kWait));
    QTemporaryDir shots;
    ChildProcess second("community-harness", harnessArgs(216, "tea", shots.path().toStdString() + "/"));
    const auto taken = second.waitFor(startsWith("ports-taken "), kWait);
    ASSERT_TRUE(taken) << "the second client ran without its ports";
    EXPECT_NE(taken->value("line").toString().indexOf(QString::fromStdString(address(216, 2))), -1);
    EXPECT_NE(taken->value("line").toString().indexOf("KAVUNO_BIND_ADDRESS"), -1);
    EXPECT_EQ(second.finish(kWait), 1);
    dumpOnFailure("second", second);
    ChildProcess third("community_driver", {"--server", address(216, 1) + ":4000", "--bind", address(216, 2), "--user",
                                            "mira", "--password", "tea"});
    const auto thirdStart = third.waitFor(isEvent("startup"), kWait);
    ASSERT_TRUE(thirdStart);
    EXPECT_TRUE(thirdStart->value("portsTaken").toBool()) << "the driver did not say its ports are taken";
    third.finish(kWait);
    first.finish(kWait);
    directory.send("quit");
}

} // namespace
} // namespace kvo::e2e
