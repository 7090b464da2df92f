/*
 * Checks how InputRules turns keys, mouse buttons and mouse moves into saver actions under given
 * settings, and how CloseGate filters close requests by time. Each InputRules gets its settings
 * assigned before it is queried, and its mouseMove compares against the first position it was
 * given. CloseGate reads time from the lambda it is built with, calls the confirm callback only
 * outside its quiet periods and returns that callback's answer.
 */
#include "saver_input.h"

#include <gtest/gtest.h>

using namespace vistrelle;

namespace {

struct KeyCase {
    InputSettings settings;
    SaverKey key;
    InputAction expected;
};

} // namespace

TEST(InputRules, KeysAndButtonsFollowTheCommandAndExitSettings)
{
    const InputSettings exitOnly{1, 1, 1, 0, 0};
    const InputSettings keyCmd{1, 1, 1, 1, 0};
    // keyCmdNoExit differs from keyCmd in the third value only, and with it an unmapped key gives
    // None instead of RequestClose.
    const InputSettings keyCmdNoExit{1, 1, 0, 1, 0};
    const KeyCase keys[] = {
        {exitOnly, SaverKey::Space, InputAction::RequestClose},
        {keyCmd, SaverKey::Space, InputAction::BroadcastPause},
        {keyCmd, SaverKey::Enter, InputAction::BroadcastNext},
        {keyCmd, SaverKey::Left, InputAction::BroadcastBack},
        {keyCmd, SaverKey::Backspace, InputAction::BroadcastBack},
        {keyCmd, SaverKey::Other, InputAction::RequestClose},
        {keyCmdNoExit, SaverKey::Other, InputAction::None},
    };
    for (const KeyCase& c : keys) {
        // A fresh object per case, so no remembered state carries from one case into the next.
        InputRules rules;
        rules.settings = c.settings;
        EXPECT_EQ(rules.key(c.key), c.expected) << int(c.key);
    }

    InputRules mouse;
    mouse.settings = {1, 0, 1, 0, 1};  // mouse commands without exit on click
    EXPECT_EQ(mouse.mouseButton(MouseButton::Left), InputAction::BroadcastPause);
    EXPECT_EQ(mouse.mouseButton(MouseButton::Right), InputAction::ChangeHere);
    EXPECT_EQ(mouse.mouseButton(MouseButton::Middle), InputAction::None);
    mouse.settings = {1, 1, 1, 0, 0};
    EXPECT_EQ(mouse.mouseButton(MouseButton::Left), InputAction::RequestClose);
    EXPECT_EQ(mouse.mouseButton(MouseButton::Middle), InputAction::RequestClose);
}

TEST(InputRules, AMoveOfMoreThanOnePixelFromTheFirstPositionEnds)
{
    InputRules rules;
    EXPECT_EQ(rules.mouseMove(100, 100), InputAction::None);  // remembered
    EXPECT_EQ(rules.mouseMove(101, 99), InputAction::None);
    EXPECT_EQ(rules.mouseMove(101, 101), InputAction::None);
    // Distance is measured from the first position: (101,101) is one pixel off on each axis and
    // stays, while (102,100) is two off on x and ends.
    EXPECT_EQ(rules.mouseMove(102, 100), InputAction::RequestClose);
    EXPECT_EQ(rules.mouseMove(100, 98), InputAction::RequestClose);
    InputRules still;
    still.settings.exitMMove = 0;
    still.mouseMove(0, 0);
    EXPECT_EQ(still.mouseMove(500, 500), InputAction::None);
}

TEST(CloseGate, IgnoresRequestsWithinASecondOfTheStartAndOfARefusal)
{
    // 0xFFFFFE00 plus 1000 wraps to 488, so the gate's timing is checked across the 32-bit wrap.
    uint32_t now = 0xFFFFFE00u;  // the tick count wraps during the test
    CloseGate gate([&] { return now; });
    int asked = 0;
    auto refuse = [&] {
        ++asked;
        return false;
    };
    auto accept = [&] {
        ++asked;
        return true;
    };
    now += 1000;
    EXPECT_FALSE(gate.request(accept));
    EXPECT_EQ(asked, 0);  // still within the grace time
    // At 1001 ticks after the start the callback runs for the first time.
    now += 1;
    EXPECT_FALSE(gate.request(refuse));  // a wrong password
    EXPECT_EQ(asked, 1);
    now += 500;
    EXPECT_FALSE(gate.request(accept));  // input ignored for another second
    EXPECT_EQ(asked, 1);
    now += 501;
    EXPECT_TRUE(gate.request(accept));
    EXPECT_EQ(asked, 2);
}
