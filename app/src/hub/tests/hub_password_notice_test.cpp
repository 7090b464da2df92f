// The notice about a kept password that the secret service did not take. The password is written
// at the program's end, which shows no box: the user reads why it lies in the settings file at
// the next start, once, against recording fakes of the libraries and the hub's windows.
#include "hub_fakes.h"
#include "app_test_app.h"

#include "settings/user_settings.h"

#include "kvo/prompter.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

namespace kvo::app::test {
namespace {

// A secret service that takes nothing, answering every call as it was made to.
class RefusingSecrets final : public SecretStore {
public:
    explicit RefusingSecrets(Result answer) : answer_(answer) {}
    Result write(const std::string&, std::string_view) override { return answer_; }
    Result read(const std::string&, std::string&) override { return answer_; }
    Result remove(const std::string&) override { return answer_; }

private:
    Result answer_;
};

// The program's prompter once the program is ending, or one whose boxes the user never gets to
// answer: nothing it is asked reaches the user, and no answer comes.
class NothingReachesTheUser final : public Prompter {
public:
    int messageBox(KvoHWnd, std::string_view, std::string_view, unsigned style) override
    {
        return unansweredResult(style);
    }
    void ask(const PromptRequest&, std::function<void(PromptAnswer)>) override {}
};

struct KeptPasswordCase {
    const char* name;
    SecretStore::Result service; // what the secret service answers the end
    const char* words;           // what the user reads at the next start
};

void PrintTo(const KeptPasswordCase& c, std::ostream* out) { *out << c.name; }

class PasswordKeptInTheFile : public ::testing::TestWithParam<KeptPasswordCase> {
protected:
    PasswordKeptInTheFile() { appTestApp(); }

    // One run of the program with prompter: the hub's start, what the user does, the hub's end.
    void run(Prompter& prompter, const std::function<void(CHubWnd&)>& meanwhile = {})
    {
        CallLog log;
        FakeLibraryPorts libs(log.calls);
        FakeWindows windows(log);
        FakeShell shell(log);
        CHubWnd hub(quietLibraryTable(), prompter, secrets_, HubPorts{libs, windows, shell});
        hub.create();
        kvo::test::pumpPosted();
        if (meanwhile)
            meanwhile(hub);
        hub.destroy();
    }

    static int timesTold(const ScriptedPrompter& prompter, const std::string& words)
    {
        int told = 0;
        for (const ScriptedPrompter::Asked& asked : prompter.asked())
            told += asked.text == words ? 1 : 0;
        return told;
    }

    kvo::test::TempDir home_;
    kvo::test::ScopedEnv homeEnv_{"KAVUNO_HOME", home_.path()};
    RefusingSecrets secrets_{GetParam().service};
};

TEST_P(PasswordKeptInTheFile, IsToldAtTheNextStartUntilReadAndThenNeverAgain)
{
    const std::string words = GetParam().words;
    // The user asks to keep his password; the end writes it into the settings file.
    NothingReachesTheUser atTheEnd;
    run(atTheEnd, [](CHubWnd& hub) {
        std::strcpy(hub.userSettings().serverAddress, "127.0.0.1");
        std::strcpy(hub.userSettings().userId, "mira");
        std::strcpy(hub.userSettings().password, "tea");
        hub.userSettings().savePassword = 1;
    });
    RefusingSecrets none(SecretStore::Result::Unavailable);
    ASSERT_STREQ(loadUserSettings(userSettingsPath(), none).password, "tea") << "the password is not in the file";

    // The next start shows the notice, but the program ends under it before the user reads it.
    NothingReachesTheUser unread;
    run(unread);
    // So the start after shows it again; the user reads it.
    ScriptedPrompter read;
    run(read);
    EXPECT_EQ(timesTold(read, words), 1) << "the notice owed since the end was not shown at the start";
    for (const ScriptedPrompter::Asked& asked : read.asked())
        EXPECT_EQ(asked.text, words) << "a notice in other words";

    // Told once: later starts and ends, the password still in the file, tell him nothing more.
    ScriptedPrompter later;
    run(later);
    run(later);
    EXPECT_EQ(later.asked().size(), 0u) << "told again: " << later.asked().front().text;
}

INSTANTIATE_TEST_SUITE_P(
    EachCause, PasswordKeptInTheFile,
    ::testing::Values(KeptPasswordCase{"NoService", SecretStore::Result::Unavailable, kPasswordKeptNoServiceText},
                      KeptPasswordCase{"SlowService", SecretStore::Result::NoAnswer, kPasswordKeptNoAnswerText},
                      KeptPasswordCase{"LockedService", SecretStore::Result::Refused, kPasswordKeptRefusedText}),
    [](const ::testing::TestParamInfo<KeptPasswordCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kvo::app::test
