// The exports as the main program calls them, with the library's own manager window and chat
// window over a peer kernel that keeps what is put.
#include "kvo/ini.h"
#include "kvo/prompter.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/recording_window.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/temp_dir.h"
#include "kvoText.h"
#include "text_box_dlg.h"
#include "text_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include <filesystem>
#include <fstream>

using namespace kvo::text;
namespace fs = std::filesystem;

namespace {

QApplication& app()
{
    // The static argc and argv outlive the QApplication, which keeps references to them, and the
    // application is created once for the whole test binary and never deleted.
    static int argc = 1;
    static char name[] = "text_exports_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// Returns the first top-level widget that is a CTextBoxDlg, or null when there is none.
CTextBoxDlg* chatWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* chat = dynamic_cast<CTextBoxDlg*>(w))
            return chat;
    return nullptr;
}

int chatWindowCount()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += dynamic_cast<CTextBoxDlg*>(w) != nullptr;
    return n;
}

class TextExports : public testing::Test {
protected:
    // The fake kernel and prompter are installed before any export runs. The two wav files under
    // the temporary home give the sound lookup in LinkAndSoundAreHandedToTheHub something to find.
    void SetUp() override
    {
        overridePeerKernelPort(&kernel);
        kvo::setPrompter(&prompter);
        fs::create_directories(fs::path(dir.path()) / "system/voice");
        fs::create_directories(fs::path(dir.path()) / "system/config"); // the main program makes its folders
        std::ofstream(fs::path(dir.path()) / "system/voice/ding.wav") << "RIFF";
        std::ofstream(fs::path(dir.path()) / "system/voice/bell.wav") << "RIFF";
    }
    void TearDown() override
    {
        // Cleanup runs while the fake kernel and prompter are still installed, so its calls reach
        // them. The posted events it leaves are drained before the hooks are removed.
        kvoText_Cleanup();
        kvo::test::pumpPosted();
        overridePeerKernelPort(nullptr);
        kvo::setPrompter(nullptr);
    }

    // The hub window becomes the parent, so whatever the library posts to the main program is
    // recorded by hub.
    bool start()
    {
        if (!kvoText_Startup(0))
            return false;
        kvoText_SetUIParenthWnd(hub.hwnd());
        return true;
    }

    // Members initialise in declaration order: the application exists before hub builds a window,
    // and dir exists before home reads dir.path().
    QApplication& application = app();
    kvo::test::TempDir dir;
    kvo::test::ScopedEnv home{"KAVUNO_HOME", dir.path()};
    FakeKernel kernel;
    kvo::ScriptedPrompter prompter;
    kvo::test::RecordingWindow hub;
};

} // namespace

TEST_F(TextExports, StartupNeedsAKernelOfNineSlots)
{
    // Eight slots fail startup with exactly one prompt, and no manager window is registered with
    // the kernel.
    kernel.slotCount = 8;
    EXPECT_EQ(kvoText_Startup(0), 0);
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].text, "Sorry... Library Version does not matched(Text Manager) !");
    EXPECT_EQ(kernel.managerWindow, 0);

    kernel.slotCount = 9;
    EXPECT_EQ(kvoText_Startup(0), 1);
    EXPECT_NE(kernel.managerWindow, 0) << "the kernel is told where records arrive";
    EXPECT_EQ(kvoText_Cleanup(), 1);
    EXPECT_EQ(kernel.managerWindow, 0);
}

TEST_F(TextExports, ChatWindowLivesFromCreateToDelete)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(kvoText_IsExistTextBox(), 0);
    EXPECT_EQ(kvoText_IsVisibleTextBox(), 0);
    EXPECT_EQ(kvoText_DeleteText(), 0);
    // Before CreateText, every export must be harmless: queries and DeleteText return 0, and
    // nothing reaches the kernel.
    EXPECT_EQ(kvoText_SendMessage(9, "hello", 5, 1), 0) << "nothing is sent without a chat window";
    EXPECT_TRUE(kernel.sent.empty());
    kvoText_ShowTextWindow(1); // nothing to show: no effect, no crash
    kvoText_ClearText();
    const uint8_t fifty = 50;
    kvoText_SetTPW(&fifty);

    EXPECT_EQ(kvoText_CreateText(), 1);
    // A second CreateText still reports success but reuses the existing window.
    EXPECT_EQ(kvoText_CreateText(), 1);
    EXPECT_EQ(chatWindowCount(), 1) << "one chat window at most";
    CTextBoxDlg* chat = chatWindow();
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->size(), QSize(460, 300));
    EXPECT_EQ(kvoText_IsExistTextBox(), 1);
    EXPECT_EQ(kvoText_IsVisibleTextBox(), 1);

    kvoText_ShowTextWindow(0);
    EXPECT_EQ(kvoText_IsVisibleTextBox(), 0);
    EXPECT_EQ(kvoText_IsExistTextBox(), 1);
    // Any nonzero value shows the window, 5 included.
    kvoText_ShowTextWindow(5);
    EXPECT_EQ(kvoText_IsVisibleTextBox(), 1);

    kvoText_EnableAllWindow(0);
    EXPECT_FALSE(chat->isEnabled());
    kvoText_EnableAllWindow(1);
    EXPECT_TRUE(chat->isEnabled());

    const uint8_t zero = 0, hundred = 100;
    kvoText_SetTPW(&zero);
    // Both 0 and 100 give full opacity, while 50 gives about half, 127/255 ≈ 0.498, within the
    // 0.01 tolerance.
    EXPECT_DOUBLE_EQ(chat->windowOpacity(), 1.0);
    kvoText_SetTPW(&fifty);
    EXPECT_NEAR(chat->windowOpacity(), 127 / 255.0, 0.01);
    kvoText_SetTPW(&hundred);
    EXPECT_DOUBLE_EQ(chat->windowOpacity(), 1.0);
    kvoText_SetTPW(&fifty);
    // Reset after 50 returns the window to full opacity.
    kvoText_ResetTPW();
    EXPECT_DOUBLE_EQ(chat->windowOpacity(), 1.0);

    kvoText_ShowCurPosition("Lobby > Music");
    EXPECT_EQ(chat->positionLine()->ticker().source(), "Lobby > Music");

    EXPECT_EQ(kvoText_ShowMessage("welcome", 0), 1);
    EXPECT_TRUE(chat->display()->toPlainText().contains(QStringLiteral("welcome")));
    EXPECT_TRUE(kernel.sent.empty()) << "a system line is not sent";
    kvoText_ClearText();
    EXPECT_TRUE(chat->display()->toPlainText().isEmpty());

    EXPECT_EQ(kvoText_DeleteText(), 1);
    EXPECT_EQ(kvoText_IsExistTextBox(), 0);
    EXPECT_EQ(chatWindowCount(), 0);
    // Deleting the chat window writes its style to the user profile, and the file exists once
    // profiles are flushed.
    EXPECT_TRUE(kvo::flushProfiles());
    EXPECT_TRUE(fs::exists(fs::path(dir.path()) / "system/config/kavuno_user.ini")) << "the style is kept";
}

TEST_F(TextExports, SendMessageToOneSlotWithoutEcho)
{
    ASSERT_TRUE(start());
    kvoText_CreateText();
    // Echo 0 sends without display. The kernel receives one 78-byte record that decodes to
    // addressee 4 and the UTF-16 text "abc".
    EXPECT_EQ(kvoText_SendMessage(4, "abc", 3, 0), 1);
    ASSERT_EQ(kernel.sent.size(), 1u);
    EXPECT_EQ(kernel.sent[0].size(), 78u);
    const auto record = decodeTextRecord(kernel.sent[0]);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->addressee, 4);
    EXPECT_EQ(record->text, u"abc");
    EXPECT_TRUE(chatWindow()->display()->toPlainText().isEmpty()) << "echo 0 shows nothing";

    // Addressee 9 is accepted elsewhere, but 10 and -1 are refused, and the sent count stays at 1.
    EXPECT_EQ(kvoText_SendMessage(10, "abc", 3, 0), 0);
    EXPECT_EQ(kvoText_SendMessage(-1, "abc", 3, 0), 0);
    EXPECT_EQ(kernel.sent.size(), 1u);
}

TEST_F(TextExports, SelectiveSendInfoSelectsOnlyWhenSomeButNotAllAreOn)
{
    ASSERT_TRUE(start());
    kvoText_CreateText();
    // Each call sends to slot 9 and returns the selection the kernel recorded for that send.
    auto sendInfo = [&] {
        kvoText_SendMessage(9, "x", 1, 0);
        return kernel.sendInfos.back();
    };
    kvoText_SetSelectiveSendInfo(3, 1);
    SelectiveSendInfo info = sendInfo();
    EXPECT_EQ(info.selective, 1);
    EXPECT_EQ(info.target[3], 1);
    EXPECT_EQ(info.target[2], 0);
    // With all nine slots on, selection means no restriction and selective drops to 0. The same
    // holds with all off.
    for (int slot = 0; slot < 9; ++slot)
        kvoText_SetSelectiveSendInfo(slot, 1);
    EXPECT_EQ(sendInfo().selective, 0);
    for (int slot = 0; slot < 9; ++slot)
        kvoText_SetSelectiveSendInfo(slot, 0);
    EXPECT_EQ(sendInfo().selective, 0);
    // Slot 9 is outside 0..8, so the earlier all-off state stays and selective remains 0.
    kvoText_SetSelectiveSendInfo(9, 1); // no such slot
    EXPECT_EQ(sendInfo().selective, 0);
}

TEST_F(TextExports, LinkAndSoundAreHandedToTheHub)
{
    ASSERT_TRUE(start());
    kvoText_CreateText();
    char out[260] = {};
    EXPECT_EQ(kvoText_GetURL(out), 0);
    // Simulates a click on a link in the display.
    chatWindow()->onLinkClicked(u"www.example.org/x");
    EXPECT_EQ(kvoText_GetURL(out), 1);
    EXPECT_STREQ(out, "www.example.org/x");
    std::memset(out, 0, sizeof out);
    // GetURL does not consume the link, so a second call returns it again.
    EXPECT_EQ(kvoText_GetURL(out), 1) << "the link stays for the next call";
    EXPECT_STREQ(out, "www.example.org/x");

    EXPECT_EQ(kvoText_GetSoundPlayName(out), 0);
    // Each *name* token queues one sound in text order. Each call hands out the next one as a full
    // path under the home's system/voice, and a third call finds the queue empty.
    kvoText_ShowMessage("*ding* and *bell*", 0);
    EXPECT_EQ(kvoText_GetSoundPlayName(out), 1);
    EXPECT_EQ(fs::path(out), fs::path(dir.path()) / "system/voice/ding.wav");
    EXPECT_EQ(kvoText_GetSoundPlayName(out), 1);
    EXPECT_EQ(fs::path(out).filename(), "bell.wav");
    EXPECT_EQ(kvoText_GetSoundPlayName(out), 0);

    // The hub messages are posted, so they only arrive after pumping: one open-link message and
    // one sound message per queued name.
    kvo::test::pumpPosted();
    EXPECT_EQ(hub.count(WM_HUB_OPEN_LINK), 1u);
    EXPECT_EQ(hub.count(WM_HUB_PLAY_TEXT_SOUND), 2u);
}

TEST_F(TextExports, CtrlDigitInsertsTheStoredSentenceThroughTheManager)
{
    ASSERT_TRUE(start());
    // The sentence is stored in the user profile under Value_3 before the chat window is created.
    kvo::writeProfileString("Sentence Short Key", "Value_3", "see you tomorrow",
                            (fs::path(dir.path()) / "system/config/kavuno_user.ini").string());
    kvoText_CreateText();
    CTextBoxDlg* chat = chatWindow();
    ASSERT_NE(chat, nullptr);
    chat->input()->setFocus();
    QKeyEvent ctrl3(QEvent::KeyPress, Qt::Key_3, Qt::ControlModifier, QStringLiteral("3"));
    QApplication::sendEvent(chat->input(), &ctrl3);
    // Ctrl+3 does not insert text straight away; the sentence appears only after the posted events
    // are pumped.
    EXPECT_TRUE(chat->input()->toPlainText().isEmpty()) << "the manager inserts it when its message comes";
    kvo::test::pumpPosted();
    EXPECT_EQ(chat->input()->toPlainText(), QStringLiteral("see you tomorrow"));
}
