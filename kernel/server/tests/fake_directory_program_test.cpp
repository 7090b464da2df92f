// The fake-directory program as scenario tests and a demonstration run it: scripted from its
// command line and its standard input, serving a client in this process.
#include "fake_directory.h"
#include "kvoSKernel.h"

#include "kvo/server_protocol.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/recording_window.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <optional>
#include <string>

using kvo::test::RecordingWindow;
using kvo::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// The program is expected as an executable named fake-directory in the same directory as the test
// binary, and both tests start it from this path.
QString programPath() { return QCoreApplication::applicationDirPath() + "/fake-directory"; }

// The next output line that starts with prefix, skipping others.
std::optional<std::string> readLineStarting(QProcess& process, const std::string& prefix)
{
    // The twenty seconds cover the whole search, not each line, so a program that never prints the
    // prefix makes the caller's assertion fail rather than hang.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        while (process.canReadLine()) {
            std::string line = process.readLine().trimmed().toStdString();
            // rfind from position 0 matches only at the start, so this is a prefix test; each line
            // is trimmed first, so its newline takes no part.
            if (line.rfind(prefix, 0) == 0)
                return line;
        }
        // Waits at most 100 ms, so the deadline is checked again even when the program prints
        // nothing.
        process.waitForReadyRead(100);
    }
    return std::nullopt;
}

} // namespace

TEST(FakeDirectoryProgram, HelpSaysHowToRunIt)
{
    QProcess process;
    process.start(programPath(), {"--help"});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0);
    const std::string help = process.readAllStandardOutput().toStdString();
    // Each word is checked on its own and streamed on failure, so the message names whichever one
    // the help text lacks.
    for (const char* word : {"--listen", "--keepalive-period", "reply ", "push ", "split ", "merge ", "oversize ",
                             "close", "silent "})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

TEST(FakeDirectoryProgram, ServesAClientFromItsScriptAndItsInput)
{
    QProcess process;
    // Port 0 lets the program choose a free port, which it prints on its "listening " line; the
    // --do script makes it answer code 'G' sub 1 with sub 3 and the three '|'-separated fields
    // checked below.
    process.start(programPath(), {"--listen", "127.0.0.1:0", "--do", "reply G 1 3 1|Main|127.0.0.1:4000"});
    ASSERT_TRUE(process.waitForStarted(20000));
    const auto listening = readLineStarting(process, "listening ");
    ASSERT_TRUE(listening);
    // The rest of the line after "listening " is the address the kernel connects to.
    const std::string address = listening->substr(std::string("listening ").size());

    ASSERT_EQ(BvSKernel_Startup(0), 1);
    RecordingWindow community;
    BvSKernel_SetCommMngrhWnd(community.hwnd());
    char local[kvo::server::LOCAL_ADDRESS_SIZE];
    ASSERT_EQ(BvSKernel_ConnectToServer(address.c_str(), local), 1);

    ServerFrame reply{};
    const ServerFrame request = kvo::fake::makeFrame('G', 1, {"0"});
    ASSERT_EQ(BvSKernel_ExchangeInfoWithServer(&request, &reply, 0), 1);
    EXPECT_EQ(reply.sub, 3);
    EXPECT_EQ(kvo::fake::frameFields(reply), (std::vector<std::string>{"1", "Main", "127.0.0.1:4000"}));
    // The program prints each request it serves; 0x47 is the character 'G' sent above.
    EXPECT_TRUE(readLineStarting(process, "request 1 0x47 1 0"));

    // Lines written to the program's standard input are commands; this push must reach the
    // community window as exactly one invitation notice, and its fields are then read back through
    // the kernel.
    process.write("push S 6 carol|0|1|9999\n");
    ASSERT_TRUE(waitUntil([&] { return community.count(kvo::server::WM_COMMMNGR_INVITATION) == 1; }));
    ServerFrame push{};
    ASSERT_EQ(BvSKernel_GetRcvCommSegment(&push), 1);
    EXPECT_EQ(kvo::fake::frameFields(push), (std::vector<std::string>{"carol", "0", "1", "9999"}));

    process.write("keepalive\n");
    // peek leaves the output unread, so the check can be repeated until the answer line has
    // arrived.
    EXPECT_TRUE(waitUntil([&] {
        process.waitForReadyRead(10);
        return process.canReadLine() && process.peek(4096).contains("keepalive-answer 1");
    }));

    BvSKernel_SetCommMngrhWnd(0);
    BvSKernel_Cleanup();
    // Once cleanup has run, the program must report that client 1 closed; "quit" then ends it with
    // exit code 0.
    EXPECT_TRUE(readLineStarting(process, "client-closed 1"));
    process.write("quit\n");
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0);
}
