// A member steers another's camera head: the owner's program has a simulated head on a
// pseudo-terminal (its settings name the line and let peers control it with a password); the
// controller connects from the owner's pane menu, gives the password in the Connect dialog and
// presses the direction buttons of the camera control dialog that opens.
#include "room.h"
#include "room_menus.h"

#include "kvo/ini.h"
#include "kvo/program_path.h"
#include "simulated_head.h"

#include <chrono>
#include <memory>
#include <thread>

namespace kvo::room {
namespace {

constexpr int kOwner = 1;
constexpr const char* kPassword = "Tiger7";

std::unique_ptr<test::SimulatedHead>& head()
{
    static std::unique_ptr<test::SimulatedHead> theHead;
    return theHead;
}

// The owner's settings as the Configuration dialog leaves them, with the line of the head.
const RoomPreparation withHead([](int index, const std::string& home, std::map<std::string, std::string>&) {
    if (index != kOwner)
        return;
    head() = std::make_unique<test::SimulatedHead>();
    if (!head()->ok())
        return;
    const std::string ini = GetProgramPathUnder(home + "/", FOLDER_CONFIG) + "kavuno_user.ini";
    writeProfileString("Swivlet", "Port Num", "1", ini);
    writeProfileString("Swivlet", "Device", head()->path(), ini);
    writeProfileString("Swivlet", "Allow Remote", "1", ini);
    writeProfileString("Swivlet", "Password", kPassword, ini);
    // On the disk before the program that reads it starts.
    flushProfiles();
});

// Waits until the simulated head stands at (tilt, pan).
bool headReaches(int tilt, int pan)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(roomWait(30000));
    for (;;) {
        const test::SimulatedHeadState s = head()->state();
        if (s.tilt == tilt && s.pan == pan)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TEST(RoomOfTenHead, AMemberSteersAnothersSimulatedCameraHead)
{
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    ASSERT_TRUE(head() && head()->ok()) << "no simulated head";
    Member& owner = room.member(kOwner);
    Member& controller = room.member(0);
    // The owner's program found its head at start: it stands centred.
    ASSERT_TRUE(headReaches(46, 40)) << "the owner's program did not take up its head";

    std::string why;
    ASSERT_TRUE(chooseFromMenu(controller, controller.slotOf(owner.userId()), "Connect to Swivlet...", &why)) << why;
    ASSERT_FALSE(waitForDialog(controller, "Connect", "password").isEmpty()) << "no password asked";
    ASSERT_TRUE(controller.call("dialog.type", {{"title", "Connect"}, {"field", "password"}, {"text", kPassword}})
                    .value("ok")
                    .toBool());
    ASSERT_TRUE(controller.call("dialog.click", {{"title", "Connect"}, {"button", "ok"}}).value("ok").toBool());

    // The owner grants control: the controller's program opens the control dialog.
    QJsonObject dialog;
    ASSERT_TRUE(controller.callUntil("camera.state", {}, [](const QJsonObject& a) { return a.value("ok").toBool(); },
                                     60000, &dialog))
        << jsonLine(dialog);
    EXPECT_EQ(dialog.value("title").toString().toStdString(), "Control Swivlet(" + owner.alias() + ")");

    // Each press moves the head by the chosen step, from where it stands.
    struct Press {
        int button, step, tilt, pan;
    };
    const Press presses[] = {
        {1, 3, 46, 43}, // right by three: pan up
        {2, 2, 44, 43}, // up by two: tilt down
        {0, 1, 44, 42}, // left by one
        {4, 1, 46, 40}, // centre
    };
    for (const Press& p : presses) {
        QJsonObject last;
        ASSERT_TRUE(controller.callUntil("camera.press", {{"button", p.button}, {"step", p.step}},
                                         [](const QJsonObject& a) { return a.value("ok").toBool(); }, 30000, &last))
            << jsonLine(last);
        EXPECT_TRUE(headReaches(p.tilt, p.pan))
            << "button " << p.button << " step " << p.step << ": the head stands at " << head()->state().tilt << ","
            << head()->state().pan;
    }
}

} // namespace
} // namespace kvo::room
