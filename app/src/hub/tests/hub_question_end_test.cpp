// The hub's end when it comes while a question of the user's own stands: the board asks whether
// to save its unsaved drawing (the user accepted an invitation, or chose File > Exit) and, while
// its loop runs, the server goes and the hub hears of it (from the OK on the notice that says so,
// or first, from outside). So too while a handler of the hub's own lets events in (the login's
// wait window is drawn). Each case runs the program's own course in a child process of its own,
// as main runs it: the hub created, the event loop run, then the hub closed. The process ends
// with status 0, the question was asked once (or, without one, not at all), the board was kept,
// and the libraries were not cleaned up under the code that was waiting.
#include "hub_fakes.h"
#include "app_test_app.h"

#include "kvo/comm_messages.h"
#include "kvo/event_origin.h"
#include "kvo/program_end.h"
#include "kvo/prompter.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/temp_dir.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

#include <unistd.h>

namespace kvo::app::test {
namespace {

// Set by the libraries' clean-up: from then on the board's objects are gone.
bool librariesCleanedUp = false;
// Set when code that waited (a question's loop, a wait window) goes on after the clean-up.
bool returnedIntoCleanedUp = false;

const LibraryTable& cleanupNotingTable()
{
    static const LibraryTable table = [] {
        LibraryTable t = quietLibraryTable();
        for (LibraryEntry& e : t.libraries)
            e.cleanup = [] { librariesCleanedUp = true; };
        return t;
    }();
    return table;
}

// The whiteboard's closing as the program's own board does it. Closed for the program (the hub's
// deleteBoard), it asks whether to save, without Cancel, when the user can answer (the program
// not ending, the close his own doing), and what nobody gave up is kept. File > Exit asks with
// Cancel first; a Cancel leaves the board open with its work. A question runs a loop of its own,
// which the user's answer or the program's end returns; while it runs, whileAsked comes.
class SaveQuestionBoard final : public BoardPort {
public:
    std::function<void()> whileAsked;
    int asked = 0, kept = 0;

    void create() override {}
    void setOwner(int) override {}
    void setTray(int) override {}
    void setSelectiveSendInfo(int, int) override {}
    void newUserConnected(int) override {}

    void deleteBoard() override
    {
        if (!open_ || closing_)
            return;
        closing_ = true;
        const bool userCanAnswer = !programEnding() && !fromOutsideNow();
        if (userCanAnswer) {
            ask(MB_YESNO);
            if (!programEnding())
                unsaved_ = false; // answered: what he did not save, he gave up
        }
        if (programEnding() || !userCanAnswer)
            keep();
        open_ = false;
    }

    void exitByUser()
    {
        if (!open_ || closing_)
            return;
        if (ask(MB_YESNOCANCEL) == IDCANCEL)
            return;
        unsaved_ = false;
        deleteBoard();
    }

private:
    int ask(unsigned style)
    {
        if (!unsaved_ || programEnding())
            return unansweredResult(style);
        ++asked;
        // A second question over the first stands too in the program; here it is only counted.
        if (asking_)
            return unansweredResult(style);
        asking_ = true;
        QEventLoop question;
        QTimer::singleShot(0, &question, [this] {
            if (whileAsked)
                whileAsked();
        });
        question.exec();
        asking_ = false;
        if (librariesCleanedUp)
            returnedIntoCleanedUp = true;
        return unansweredResult(style);
    }

    void keep()
    {
        if (unsaved_)
            ++kept;
        unsaved_ = false;
    }

    bool open_ = true, unsaved_ = true, closing_ = false, asking_ = false;
};

class NoSecretService final : public SecretStore {
public:
    Result write(const std::string&, std::string_view) override { return Result::Unavailable; }
    Result read(const std::string&, std::string&) override { return Result::Unavailable; }
    Result remove(const std::string&) override { return Result::Ok; }
};

enum class Asker { Invitation, Exit, LoginWaitWindow };
enum class LossHeard { FromTheNoticesOk, FromOutside };

struct Case {
    const char* name;
    Asker asker;
    LossHeard heard;
    int asked; // how often the board asks: once for its question, never for an end from outside
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// main's course with the hub's libraries faked and the board asking; says on standard error
// what came of it and ends the process, with status 0 when nothing went wrong.
[[noreturn]] void runTheProgram(const Case& c)
{
    appTestApp();
    kvo::test::TempDir home;
    kvo::test::ScopedEnv homeEnv("KAVUNO_HOME", home.path());
    ScriptedPrompter prompter;
    NoSecretService secrets;
    CallLog log;
    FakeLibraryPorts libs(log.calls);
    SaveQuestionBoard board;
    FakeWindows windows(log);
    FakeShell shell(log);
    const LibraryPorts ports{libs.comm, libs.audio, libs.video, libs.text, board,
                             libs.wescort, libs.acsry, libs.head, libs.midi};
    auto hub = std::make_unique<CHubWnd>(cleanupNotingTable(), prompter, secrets,
                                         HubPorts{ports, windows, shell, [] { beginProgramEnd(); }});
    hub->setOnDestroyed([] { QCoreApplication::exit(0); });
    hub->create();

    const KvoHWnd to = hub->hwnd();
    const auto serverLost = [&c, to] {
        const OriginScope origin(c.heard == LossHeard::FromTheNoticesOk ? EventOrigin::User : EventOrigin::Outside);
        postMessage(to, WM_HUB_SERVER_LOST, 0, 0);
    };
    board.whileAsked = serverLost;
    windows.whileWaitOpens = [serverLost] {
        serverLost();
        kvo::test::pumpPosted();
        if (librariesCleanedUp)
            returnedIntoCleanedUp = true;
    };
    QTimer::singleShot(0, [&c, &board, to] {
        const OriginScope user(EventOrigin::User);
        if (c.asker == Asker::Invitation)
            postMessage(to, WM_HUB_INVITATION_ACCEPTED, 0, 0);
        else if (c.asker == Asker::Exit)
            board.exitByUser();
        else
            postMessage(to, WM_HUB_ANNOUNCE_CLICKED, 0, 0);
    });
    QEventLoop outermost;
    outermost.exec();
    hub.reset();

    const bool ok = board.asked == c.asked && board.kept == 1 && !returnedIntoCleanedUp;
    std::fprintf(stderr, "asked %d, kept %d, returned into cleaned-up libraries: %s\n", board.asked, board.kept,
                 returnedIntoCleanedUp ? "yes" : "no");
    std::fflush(stderr);
    ::_exit(ok ? 0 : 1);
}

class QuestionStandingEnd : public ::testing::TestWithParam<Case> {};

TEST_P(QuestionStandingEnd, EndsWithStatusZeroAskingOnceAndKeepingTheBoard)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Case c = GetParam();
    EXPECT_EXIT(
        {
            // Past this, the program hung (a second question standing for ever).
            ::alarm(20);
            runTheProgram(c);
        },
        ::testing::ExitedWithCode(0),
        ::testing::HasSubstr("asked " + std::to_string(c.asked) + ", kept 1, returned into cleaned-up libraries: no"))
        << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    EachQuestionAndLoss, QuestionStandingEnd,
    ::testing::Values(Case{"InvitationLossFromNoticesOk", Asker::Invitation, LossHeard::FromTheNoticesOk, 1},
                      Case{"InvitationLossFromOutside", Asker::Invitation, LossHeard::FromOutside, 1},
                      Case{"ExitLossFromNoticesOk", Asker::Exit, LossHeard::FromTheNoticesOk, 1},
                      Case{"ExitLossFromOutside", Asker::Exit, LossHeard::FromOutside, 1},
                      Case{"LoginWaitWindowLossFromOutside", Asker::LoginWaitWindow, LossHeard::FromOutside, 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kvo::app::test
