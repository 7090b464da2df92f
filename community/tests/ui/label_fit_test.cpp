// Every dialog of the community, opened under the tests' fonts: no label, button or check box
// cuts off its text.
#include "ui_test_support.h"

#include "comm_protocol.h"
#include "dialogs/add_friend_dlg.h"
#include "dialogs/change_password_dlg.h"
#include "dialogs/friend_sound_dlg.h"
#include "dialogs/login_dlg.h"
#include "dialogs/own_info_dlg.h"
#include "dialogs/refuse_message_dlg.h"
#include "dialogs/register_dlg.h"
#include "dialogs/room_edit_dlg.h"
#include "dialogs/room_info_dlg.h"
#include "dialogs/room_password_dlg.h"
#include "dialogs/search_user_dlg.h"
#include "dialogs/server_address_dlg.h"
#include "dialogs/user_info_dlg.h"
#include "kvo/testing/label_fit.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace kvo::comm::test {
namespace {

// Seeds the core with two countries, two languages and one room for the dialogs built on it, and
// owns a fake camera and a temporary folder that some dialogs take as arguments.
class CommunityLabelFit : public UiFixture {
protected:
    CommunityLabelFit()
    {
        core.state.countries = {"Chile", "Korea"};
        core.state.languages = {"Korean", "Spanish"};
        // The single room record; the "room information" entry below opens its dialog on
        // core.state.rooms[0], which is this one.
        core.state.rooms = {{"2", "0", "Tea room", "10", "3", "mira", 4, "mira"}};
    }
    FakePhotoCamera camera;
    // The friend sound dialog gets this temporary folder's path with a trailing "/" added;
    // QTemporaryDir removes the folder when the fixture is destroyed.
    QTemporaryDir bells;
};

// The check itself: a control too narrow (or, wrapping, too short) for its text is named;
// one with room, a hidden one and a button without text are not.
TEST_F(CommunityLabelFit, TheCheckNamesExactlyTheControlsThatCutOffTheirText)
{
    QWidget window;
    // A fixed family and point size, so that the pixel sizes given below are too small or large
    // enough for their texts in the same way on every run.
    window.setFont(QFont(QStringLiteral("Arial"), 9));
    // Sets each control's object name because textsCutOff reports a control by a line that starts
    // with that name. It also pins the control at the origin with the given size, and returns it
    // so the hidden label can be hidden in one statement.
    auto place = [&](QWidget* control, const char* name, int width, int height) {
        control->setObjectName(QString::fromLatin1(name));
        control->setGeometry(0, 0, width, height);
        return control;
    };
    place(new QLabel(QStringLiteral("Decibel (dB)"), &window), "narrowLabel", 30, 20);
    place(new QLabel(QStringLiteral("OK"), &window), "wideLabel", 200, 20);
    // A rich-text label is expected to be named at 20 px, so markup in the text does not exempt a
    // label from the check.
    place(new QLabel(QStringLiteral("<b>Bold</b> and plain"), &window), "narrowRichLabel", 20, 20);
    auto* wrapped = new QLabel(QStringLiteral("A long text that wraps over several lines of a narrow label"), &window);
    wrapped->setWordWrap(true);
    // At 60 px the text must break over several lines, but 16 px of height holds little more than
    // one line, so this label is expected to be named for its height rather than its width.
    place(wrapped, "shortWrappedLabel", 60, 16);
    place(new QPushButton(QStringLiteral("Start Auto-set"), &window), "narrowButton", 40, 24);
    place(new QPushButton(QStringLiteral("&OK"), &window), "wideButton", 120, 24);
    // A button with no text is expected to be left out even at 4 px wide, since there is no text
    // to cut.
    place(new QPushButton(&window), "pictureButton", 4, 24);
    place(new QCheckBox(QStringLiteral("Auto Run"), &window), "narrowCheckBox", 40, 20);
    place(new QRadioButton(QStringLiteral("Manual"), &window), "wideRadio", 200, 20);
    // Only this label is hidden; it is narrow enough to be named if it were shown.
    place(new QLabel(QStringLiteral("Hidden and narrow"), &window), "hiddenLabel", 5, 20)->hide();
    // Showing the window makes every other control visible, so visibility excludes hiddenLabel
    // alone.
    window.show();
    std::vector<std::string> names;
    // Only the text up to the first space is kept, which is the object name, so the comparison
    // does not depend on how the rest of the report describes the cut. The expected names follow
    // the order in which the controls were created.
    for (const std::string& line : kvo::test::textsCutOff(&window))
        names.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(names, (std::vector<std::string>{"narrowLabel", "narrowRichLabel", "shortWrappedLabel", "narrowButton",
                                               "narrowCheckBox"}));
}

TEST_F(CommunityLabelFit, EveryTextOfEveryDialogFitsItsControl)
{
    // Nineteen reply fields for the user information request; the same reply is queued before each
    // of the two information dialogs loads.
    const std::vector<std::string> record = {"me", "Me Kim", "M", "", "", "", "", "", "", "0", "", "", "Hello.", "0",
                                             "N", "", "Korea", "Seoul", "Korean"};
    // Each entry pairs a name for failure messages with a factory. Returning unique_ptr<QWidget>
    // means each dialog is destroyed at the end of its loop turn, before the next one opens.
    const struct {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> open;
    } dialogs[] = {
        {"add friend", [] { return std::make_unique<CAddFriendDlg>("bob"); }},
        {"change password", [&] { return std::make_unique<CChangePasswordDlg>(core); }},
        {"friend sound", [&] { return std::make_unique<CFriendSoundDlg>(core, bells.path().toStdString() + "/"); }},
        {"login", [&] { return std::make_unique<CLoginDlg>(core, std::string()); }},
        {"own information",
         [&] {
             // The reply is queued before the dialog is built and loaded, so Load finds it
             // waiting. Load is expected to succeed, so the controls hold the loaded texts when
             // they are measured.
             server.reply(SRV_USER_INFO, SUB_REQUEST, SRV_STATUS_OK, record);
             auto d = std::make_unique<COwnInfoDlg>(core, camera);
             EXPECT_TRUE(d->Load());
             return d;
         }},
        {"refuse message", [&] { return std::make_unique<CRefuseMessageDlg>(core); }},
        {"register", [&] { return std::make_unique<CRegisterDlg>(core, camera); }},
        {"room create", [&] { return std::make_unique<CRoomEditDlg>(core); }},
        {"room update",
         [&] { return std::make_unique<CRoomEditDlg>(core, RoomEditRequest{6, 7, 1, "me", "Secret garden", "0", "****"}); }},
        {"room information", [&] { return std::make_unique<CRoomInfoDlg>(core.state.rooms[0]); }},
        {"room password", [] { return std::make_unique<CRoomPasswordDlg>(); }},
        {"search user", [] { return std::make_unique<CSearchUserDlg>(); }},
        {"server address", [] { return std::make_unique<CServerAddressDlg>(); }},
        {"user information",
         [&] {
             server.reply(SRV_USER_INFO, SUB_REQUEST, SRV_STATUS_OK, record);
             auto d = std::make_unique<CUserInfoDlg>(core, camera, "me");
             EXPECT_TRUE(d->Load());
             return d;
         }},
    };
    // Each dialog is shown before the check, as in the first test; an empty list means no control
    // cut off its text, and a failure message carries the dialog's name.
    for (const auto& dialog : dialogs) {
        std::unique_ptr<QWidget> window = dialog.open();
        window->show();
        EXPECT_EQ(kvo::test::textsCutOff(window.get()), std::vector<std::string>{}) << dialog.name;
    }
}

} // namespace
} // namespace kvo::comm::test
