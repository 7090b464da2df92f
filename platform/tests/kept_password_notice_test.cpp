// The notice owed about a password kept in the settings file: its words name why the secret
// service did not take it, it is told once, and one box tells the user about every section of
// the file that owes it in the same words.
#include "kvo/kept_password_notice.h"

#include "kvo/ini.h"
#include "kvo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kvo {
namespace {

constexpr const char* kProgramSection = "User Info-kavuno";
constexpr const char* kCommunitySection = "User Info-Comm";

// Boxes that stand until the test closes them, as a user who reads them in his own time.
class StandingBoxes final : public Prompter {
public:
    int messageBox(KvoHWnd, std::string_view, std::string_view, unsigned style) override
    {
        return unansweredResult(style);
    }
    void ask(const PromptRequest& request, std::function<void(PromptAnswer)> done) override
    {
        texts.push_back(request.text);
        live_.push_back(request.liveText);
        open_.push_back(std::move(done));
    }
    // What each box asked for says now.
    std::vector<std::string> saying() const
    {
        std::vector<std::string> now;
        for (std::size_t i = 0; i < texts.size(); ++i)
            now.push_back(live_[i] ? live_[i]->text() : texts[i]);
        return now;
    }
    // The user closes every box that stands.
    void closeAll()
    {
        auto open = std::move(open_);
        open_.clear();
        for (auto& done : open)
            done(PromptAnswer::Yes);
    }
    // The boxes go without an answer (the program ended under them).
    void dropAll() { open_.clear(); }

    std::vector<std::string> texts;

private:
    std::vector<std::shared_ptr<PromptText>> live_;
    std::vector<std::function<void(PromptAnswer)>> open_;
};

class KeptPasswordNotice : public ::testing::Test {
protected:
    std::string path() const { return dir_.file("kavuno_user.ini"); }
    test::TempDir dir_;
};

// Each reason the secret service gave is told in its own words; a password it took owes nothing.
TEST_F(KeptPasswordNotice, NamesWhyTheSecretServiceDidNotTakeThePassword)
{
    const struct Case {
        const char* what;
        SecretStore::Result service;
        const char* words;
    } cases[] = {
        {"no service runs", SecretStore::Result::Unavailable, kPasswordKeptNoServiceText},
        {"no answer in time", SecretStore::Result::NoAnswer, kPasswordKeptNoAnswerText},
        {"refused or locked", SecretStore::Result::Refused, kPasswordKeptRefusedText},
        {"taken", SecretStore::Result::Ok, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string file = dir.file("kavuno_user.ini");
        owePasswordNotice(file, kProgramSection, c.service);
        EXPECT_EQ(owedPasswordNotice(file, kProgramSection), c.words);
        EXPECT_EQ(owedPasswordNotice(file, kCommunitySection), "") << "owed in another's section";
    }
}

// Files an earlier version left keep their meaning: its two reasons read as they were written.
TEST_F(KeptPasswordNotice, ReadsTheReasonsAsStoredBefore)
{
    writeProfileString(kProgramSection, "UnprotectedPasswordOwed", "no-answer", path());
    writeProfileString(kCommunitySection, "UnprotectedPasswordOwed", "no-service", path());
    EXPECT_EQ(owedPasswordNotice(path(), kProgramSection), kPasswordKeptNoAnswerText);
    EXPECT_EQ(owedPasswordNotice(path(), kCommunitySection), kPasswordKeptNoServiceText);
    writeProfileString(kProgramSection, "UnprotectedPasswordTold", "1", path());
    EXPECT_EQ(owedPasswordNotice(path(), kProgramSection), "") << "told before, yet owed";
}

// Once read, later ends that keep the password in the file owe nothing more.
TEST_F(KeptPasswordNotice, IsToldOnceAndNeverAgain)
{
    owePasswordNotice(path(), kProgramSection, SecretStore::Result::Refused);
    StandingBoxes boxes;
    tellOwedPasswordNotice(path(), kProgramSection, boxes);
    ASSERT_EQ(boxes.texts, std::vector<std::string>{kPasswordKeptRefusedText});
    EXPECT_EQ(owedPasswordNotice(path(), kProgramSection), kPasswordKeptRefusedText) << "told before it was read";
    boxes.closeAll();
    EXPECT_EQ(owedPasswordNotice(path(), kProgramSection), "");

    owePasswordNotice(path(), kProgramSection, SecretStore::Result::Unavailable);
    tellOwedPasswordNotice(path(), kProgramSection, boxes);
    EXPECT_EQ(boxes.texts.size(), 1u) << "told again";
}

// The program and the community both kept their passwords in the file at one end: the next
// start shows one box, saying each reason once, and closing it tells the user for both.
TEST_F(KeptPasswordNotice, BothOwedAreToldInOneBox)
{
    const struct Case {
        const char* what;
        SecretStore::Result community, program;
        std::string says;
    } cases[] = {
        {"for one reason", SecretStore::Result::NoAnswer, SecretStore::Result::NoAnswer, kPasswordKeptNoAnswerText},
        {"for two", SecretStore::Result::NoAnswer, SecretStore::Result::Refused,
         std::string(kPasswordKeptNoAnswerText) + "\n\n" + kPasswordKeptRefusedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempDir dir;
        const std::string file = dir.file("kavuno_user.ini");
        owePasswordNotice(file, kCommunitySection, c.community);
        owePasswordNotice(file, kProgramSection, c.program);
        StandingBoxes boxes;
        tellOwedPasswordNotice(file, kCommunitySection, boxes);
        tellOwedPasswordNotice(file, kProgramSection, boxes);
        EXPECT_EQ(boxes.saying(), std::vector<std::string>{c.says});
        boxes.closeAll();
        EXPECT_EQ(owedPasswordNotice(file, kCommunitySection), "");
        EXPECT_EQ(owedPasswordNotice(file, kProgramSection), "") << "the one box did not count for both";
    }
}

// A box the program ended under tells nobody: the next start shows the notice again, one box
// for both sections still.
TEST_F(KeptPasswordNotice, ABoxGoneUnreadLeavesBothOwed)
{
    owePasswordNotice(path(), kCommunitySection, SecretStore::Result::Unavailable);
    owePasswordNotice(path(), kProgramSection, SecretStore::Result::Unavailable);
    StandingBoxes first;
    tellOwedPasswordNotice(path(), kCommunitySection, first);
    tellOwedPasswordNotice(path(), kProgramSection, first);
    first.dropAll();
    EXPECT_EQ(owedPasswordNotice(path(), kProgramSection), kPasswordKeptNoServiceText);

    StandingBoxes next;
    tellOwedPasswordNotice(path(), kCommunitySection, next);
    tellOwedPasswordNotice(path(), kProgramSection, next);
    EXPECT_EQ(next.texts, std::vector<std::string>{kPasswordKeptNoServiceText});
    next.closeAll();
    EXPECT_EQ(owedPasswordNotice(path(), kCommunitySection), "");
    EXPECT_EQ(owedPasswordNotice(path(), kProgramSection), "");
}

} // namespace
} // namespace kvo
