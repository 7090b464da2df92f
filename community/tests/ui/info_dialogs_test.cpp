// The user information view and the own information dialog: lookup, photo fetch and its check
// value, the record written back, the photo taken with the camera, and what a failed update says.
#include "ui_test_support.h"

#include "comm_protocol.h"
#include "comm_requests.h"
#include "dialogs/own_info_dlg.h"
#include "dialogs/user_info_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace kvo::comm::test {
namespace {

// The 19 fields of a SRV_USER_INFO reply: slots 0, 4, 6, 7-12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23.
std::vector<std::string> userInfoFields(const std::string& id, const std::string& gender, const std::string& photo,
                                        const std::string& country = "Chile", const std::string& language = "Spanish")
{
    // The gender is at index 2, the photo flag ("Y" or "N") at 14, the country at 16 and the
    // language at 18; indexes 9 and 13 hold "5" and "7", which the own-information update sends
    // back as "0".
    return {id, id + " name", gender, "s7", "s8", "s9", "s10", "s11", "s12", "5", "s14", "s15", "Hello <i>there</i>", "7",
            photo, "s19", country, "Santiago", language};
}

std::vector<uint8_t> samplePhoto()
{
    // The bytes wrap modulo 256, so the 300 bytes are not all distinct. For example, i = 40 gives
    // 283, which is stored as 27.
    std::vector<uint8_t> photo(300);
    for (std::size_t i = 0; i < photo.size(); ++i)
        photo[i] = static_cast<uint8_t>(i * 7 + 3);
    return photo;
}

class InfoDialogTest : public UiFixture {
protected:
    // The reference lists are filled beforehand, so the own-information dialog can use them
    // without asking the server (OpensFromTheOwnRecord checks that no SRV_COUNTRY_LIST request is
    // sent); "Klingon" is deliberately absent from the languages.
    InfoDialogTest()
    {
        core.state.countries = {"Chile", "Korea"};
        core.state.languages = {"Korean", "Spanish"};
        core.state.extras = {"x"};
    }
    // The photo reply: the photo and its check value, damaged when asked.
    void answerPhoto(std::vector<uint8_t> photo, bool damaged)
    {
        // The payload is built with the same helper the upload check uses, so a good reply matches
        // byte for byte.
        std::vector<uint8_t> payload = photoWithCheckValue(photo);
        if (damaged)
            payload.back() ^= 0x5A;
        const ServerFrame frame = fake::makeRawFrame(SRV_USER_PHOTO, SRV_STATUS_OK, payload);
        // The handler returns the same frame for every SRV_USER_PHOTO request, so a repeated fetch
        // gets the same good or damaged reply.
        server.answer(SRV_USER_PHOTO, SUB_REQUEST, [frame](const ServerFrame&) { return std::optional<ServerFrame>(frame); });
    }

    // The tests read shown, live and stops from this camera and push frames into it with deliver.
    FakePhotoCamera camera;
};

TEST_F(InfoDialogTest, UserInfoShowsTheRecordAndOffersUpdateOnlyToItsOwner)
{
    struct Case {
        std::string id;
        bool update;
    } cases[] = {{"bob", false}, {"me", true}, {"ME", false}};
    for (const Case& c : cases) {
        server.reply(SRV_USER_INFO, SUB_REQUEST, SRV_STATUS_OK, userInfoFields(c.id, "F", "N"));
        CUserInfoDlg d(core, camera, c.id);
        ASSERT_TRUE(d.Load());
        EXPECT_EQ(control<QPushButton>(&d, CUserInfoDlg::IDC_UPDATE)->isEnabled(), c.update) << c.id;
        // Codes are turned into words: "F" becomes "Female" and photo "N" becomes "No".
        EXPECT_EQ(control<QLineEdit>(&d, CUserInfoDlg::IDC_GENDER)->text(), QStringLiteral("Female"));
        EXPECT_EQ(control<QLineEdit>(&d, CUserInfoDlg::IDC_PHOTO)->text(), QStringLiteral("No"));
        EXPECT_EQ(control<QLineEdit>(&d, CUserInfoDlg::IDC_COUNTRY)->text(), QStringLiteral("Chile"));
        EXPECT_EQ(control<QPlainTextEdit>(&d, CUserInfoDlg::IDC_INTRODUCTION)->toPlainText(),
                  QStringLiteral("Hello <i>there</i>"));
    }
    // None of these records had photo "Y", so no photo was requested.
    EXPECT_TRUE(server.sentWith(SRV_USER_PHOTO).empty()) << "no photo to fetch";

    CUserInfoDlg own(core, camera, "me");
    ASSERT_TRUE(own.Load());
    own.show();
    // On the owner's record, Update marks the request and hides the view so the caller can open
    // the own-information dialog.
    QTest::mouseClick(control<QPushButton>(&own, CUserInfoDlg::IDC_UPDATE), Qt::LeftButton);
    EXPECT_TRUE(own.updateRequested());
    EXPECT_FALSE(own.isVisible());
}

TEST_F(InfoDialogTest, LookupFailuresCloseTheView)
{
    // With no reply scripted, Load fails with the first message; a SRV_STATUS_FAILED reply gives
    // the second one.
    CUserInfoDlg unanswered(core, camera, "bob");
    EXPECT_FALSE(unanswered.Load());
    server.reply(SRV_USER_INFO, SUB_REQUEST, SRV_STATUS_FAILED);
    CUserInfoDlg unknown(core, camera, "bob");
    EXPECT_FALSE(unknown.Load());
    EXPECT_EQ(told(), (std::vector<std::string>{"Failed to get user infomation.", "Unknown ID..Try again..."}));
}

TEST_F(InfoDialogTest, PhotoIsShownOnlyWithAMatchingCheckValueAndAskedForOnceMore)
{
    server.reply(SRV_USER_INFO, SUB_REQUEST, SRV_STATUS_OK, userInfoFields("bob", "M", "Y"));
    answerPhoto(samplePhoto(), false);
    CUserInfoDlg good(core, camera, "bob");
    ASSERT_TRUE(good.Load());
    // A matching check value keeps the photo and passes it to the camera to display.
    EXPECT_EQ(good.photo(), samplePhoto());
    EXPECT_EQ(camera.shown, samplePhoto());
    EXPECT_EQ(server.sentWith(SRV_USER_PHOTO).size(), 1u);

    camera.shown.clear();
    server.sent.clear();
    answerPhoto(samplePhoto(), true);
    CUserInfoDlg damaged(core, camera, "bob");
    ASSERT_TRUE(damaged.Load());
    // A damaged photo is requested once at load and once more within five seconds, and it is
    // neither kept nor shown.
    EXPECT_EQ(server.sentWith(SRV_USER_PHOTO).size(), 1u);
    QTRY_COMPARE_WITH_TIMEOUT(server.sentWith(SRV_USER_PHOTO).size(), std::size_t{2}, 5000);
    EXPECT_TRUE(damaged.photo().empty());
    EXPECT_TRUE(camera.shown.empty());
}

class OwnInfoTest : public InfoDialogTest {
protected:
    OwnInfoTest()
    {
        // By default, updates and uploads succeed and the photo fetch returns a good photo, so
        // each test scripts only the reply it changes.
        server.reply(SRV_UPDATE_SELF_INFO, SUB_REQUEST, SRV_STATUS_OK);
        server.reply(SRV_UPLOAD_PHOTO, SUB_REQUEST, SRV_STATUS_OK);
        answerPhoto(samplePhoto(), false);
    }
    // The record reply must be scripted before the dialog is built, because Load fetches it;
    // showing the dialog lets isVisible tell whether accept or reject closed it.
    std::unique_ptr<COwnInfoDlg> open(const std::vector<std::string>& record)
    {
        server.reply(SRV_USER_INFO, SUB_REQUEST, SRV_STATUS_OK, record);
        auto d = std::make_unique<COwnInfoDlg>(core, camera);
        EXPECT_TRUE(d->Load());
        d->show();
        return d;
    }
};

TEST_F(OwnInfoTest, OpensFromTheOwnRecord)
{
    auto d = open(userInfoFields("me", "X", "N", "Korea", "Klingon"));
    // "secret1" is not in the record fields, so the password is not filled from the SRV_USER_INFO
    // reply.
    EXPECT_EQ(control<QLineEdit>(d.get(), COwnInfoDlg::IDC_PASSWORD)->text(), QStringLiteral("secret1"));
    // Gender "X" selects Female because only "M" selects Male.
    EXPECT_TRUE(control<QRadioButton>(d.get(), COwnInfoDlg::IDC_FEMALE)->isChecked()) << "anything but M";
    EXPECT_EQ(control<QComboBox>(d.get(), COwnInfoDlg::IDC_COUNTRY)->currentText(), QStringLiteral("Korea"));
    // A language missing from the list leaves no selection, and it is sent back as "".
    EXPECT_EQ(control<QComboBox>(d.get(), COwnInfoDlg::IDC_LANGUAGE)->currentIndex(), -1) << "not in the list";
    // The Snap button stays disabled while the photo flag is "N".
    EXPECT_FALSE(control<QPushButton>(d.get(), COwnInfoDlg::IDC_SNAP)->isEnabled());
    EXPECT_TRUE(server.sentWith(SRV_USER_PHOTO).empty());
    EXPECT_TRUE(server.sentWith(SRV_COUNTRY_LIST).empty()) << "the reference lists were there";

    d->accept();
    const auto sent = server.fieldsSentWith(SRV_UPDATE_SELF_INFO);
    ASSERT_EQ(sent.size(), 1u);
    // Fields the form does not show go back empty, the numeric slots go back as "0", the gender is
    // read from the radio buttons, and the language is sent empty because nothing was selected.
    const std::vector<std::string> want = {"me", "me name", "F", "", "", "", "", "", "", "0", "", "", "Hello <i>there</i>",
                                           "0", "N", "", "Korea", "Santiago", ""};
    EXPECT_EQ(sent[0], want) << "only what the form shows travels";
    EXPECT_FALSE(d->isVisible());
    // An unchanged password and a photo flag of "N" mean no password change and no upload follow
    // the update.
    EXPECT_TRUE(server.sentWith(SRV_CHANGE_PASSWORD).empty());
    EXPECT_TRUE(server.sentWith(SRV_UPLOAD_PHOTO).empty());
}

TEST_F(OwnInfoTest, AFailedUpdateSaysSoAndStaysOpen)
{
    struct Case {
        const char* what;
        std::function<void(FakeServerKernel&)> script;
        std::string told;
    } cases[] = {
        {"not delivered", [](FakeServerKernel& s) { s.silence(SRV_UPDATE_SELF_INFO, SUB_REQUEST); }, "Failed to update."},
        {"refused with a reason",
         [](FakeServerKernel& s) { s.reply(SRV_UPDATE_SELF_INFO, SUB_REQUEST, SRV_STATUS_FAILED, {"no {Name taken}"}); },
         "Name taken"},
        {"refused without one", [](FakeServerKernel& s) { s.reply(SRV_UPDATE_SELF_INFO, SUB_REQUEST, SRV_STATUS_FAILED); },
         "Failed to update."},
        {"an unknown answer", [](FakeServerKernel& s) { s.reply(SRV_UPDATE_SELF_INFO, SUB_REQUEST, 9); }, "Failed to update."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each pass opens a fresh dialog, and the script then overrides the fixture's successful
        // update reply.
        auto d = open(userInfoFields("me", "M", "Y"));
        c.script(server);
        // The quiet prompter records the single message so it can be compared.
        ScriptedPrompter quiet;
        setPrompter(&quiet);
        // Two clicks put the photo box back to checked (the record said "Y"), so a successful
        // update would go on to upload.
        QTest::mouseClick(control<QCheckBox>(d.get(), COwnInfoDlg::IDC_PHOTO), Qt::LeftButton);
        QTest::mouseClick(control<QCheckBox>(d.get(), COwnInfoDlg::IDC_PHOTO), Qt::LeftButton);
        // Clearing the sent list leaves only what accept sends.
        server.sent.clear();
        d->accept();
        ASSERT_EQ(quiet.asked().size(), 1u);
        // A refusal with a reason shows the text inside the braces; every other failure shows the
        // generic message.
        EXPECT_EQ(quiet.asked()[0].text, c.told);
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(server.sentWith(SRV_UPLOAD_PHOTO).empty()) << "nothing follows a failed update";
        // The fixture's prompter and a successful update reply are restored so the next pass
        // starts clean.
        setPrompter(&prompter);
        server.reply(SRV_UPDATE_SELF_INFO, SUB_REQUEST, SRV_STATUS_OK);
    }
}

TEST_F(OwnInfoTest, PhotoTakenWithTheCameraIsUploadedWithItsCheckValue)
{
    auto d = open(userInfoFields("me", "M", "N"));
    auto* photo = control<QCheckBox>(d.get(), COwnInfoDlg::IDC_PHOTO);
    auto* snap = control<QPushButton>(d.get(), COwnInfoDlg::IDC_SNAP);
    // Checking the photo box starts the live camera and enables Snap.
    QTest::mouseClick(photo, Qt::LeftButton);
    EXPECT_TRUE(camera.live);
    EXPECT_TRUE(snap->isEnabled());
    std::vector<uint8_t> first(50, 1), taken(80, 2);
    // While live, each delivered frame replaces the last one, so Snap keeps the 80-byte frame.
    camera.deliver(first);
    camera.deliver(taken);
    QTest::mouseClick(snap, Qt::LeftButton);
    // Snapping stops the camera and relabels the button Retry, so a later frame is ignored.
    EXPECT_FALSE(camera.live);
    EXPECT_EQ(snap->text(), QStringLiteral("Retry"));
    camera.deliver(std::vector<uint8_t>(90, 3)); // the picture has stopped: nothing arrives
    d->accept();
    // Index 14 of the update record is the photo flag.
    EXPECT_EQ(server.fieldsSentWith(SRV_UPDATE_SELF_INFO)[0][14], "Y");
    const auto uploads = server.sentWith(SRV_UPLOAD_PHOTO);
    ASSERT_EQ(uploads.size(), 1u);
    // The upload carries exactly the snapped frame with its check value appended by
    // photoWithCheckValue.
    EXPECT_EQ(payloadOf(uploads[0]), photoWithCheckValue(taken));
    EXPECT_FALSE(d->isVisible());
}

TEST_F(OwnInfoTest, UncheckingThePhotoSendsNoAndUploadsNothing)
{
    auto d = open(userInfoFields("me", "M", "Y"));
    auto* photo = control<QCheckBox>(d.get(), COwnInfoDlg::IDC_PHOTO);
    EXPECT_TRUE(photo->isChecked());
    EXPECT_EQ(control<QPushButton>(d.get(), COwnInfoDlg::IDC_SNAP)->text(), QStringLiteral("Retry"));
    // The record said "Y", so the photo was fetched and Snap already reads Retry.
    EXPECT_EQ(d->snapper().photo(), samplePhoto()) << "fetched at opening";
    QTest::mouseClick(photo, Qt::LeftButton);
    // Unchecking keeps the held photo; only the flag sent changes, and nothing is uploaded.
    EXPECT_EQ(d->snapper().photo(), samplePhoto()) << "the photo stays held";
    d->accept();
    EXPECT_EQ(server.fieldsSentWith(SRV_UPDATE_SELF_INFO)[0][14], "N");
    EXPECT_TRUE(server.sentWith(SRV_UPLOAD_PHOTO).empty());
}

TEST_F(OwnInfoTest, InvalidEntriesAndCancel)
{
    auto d = open(userInfoFields("me", "M", "N"));
    // An apostrophe is one of the characters a name may not contain, so accept shows the list and
    // sends nothing.
    control<QLineEdit>(d.get(), COwnInfoDlg::IDC_NAME)->setText(QStringLiteral("O'Neil"));
    d->accept();
    EXPECT_EQ(told(), std::vector<std::string>{"A name cannot contain any of the following characters.\n' \\\n\n"});
    EXPECT_TRUE(server.sentWith(SRV_UPDATE_SELF_INFO).empty());
    // Rejecting stops the camera at least once and closes the dialog.
    d->reject();
    EXPECT_GE(camera.stops, 1);
    EXPECT_FALSE(d->isVisible());
}

} // namespace
} // namespace kvo::comm::test
