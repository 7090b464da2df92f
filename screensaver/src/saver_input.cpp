/*
 * Turns the window's mouse and key events into InputActions according to InputSettings, and holds
 * exit requests back for a one-second grace time measured on a wrapping 32-bit millisecond clock.
 * InputRules keeps the first mouse position it sees as the reference for later moves. CloseGate
 * keeps the start of the current grace time, taking it at construction and again after every
 * request that gets past it, whether accepted or refused.
 */
#include "saver_input.h"

#include <QElapsedTimer>

#include <cstdlib>

namespace vistrelle {

// Every function returned shares one static clock, started on the first call of any of them, and
// the cast to uint32_t wraps after about 49.7 days.
TickSource steadyTicks()
{
    return [] {
        static QElapsedTimer clock = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return uint32_t(clock.elapsed());
    };
}

InputAction InputRules::mouseMove(int x, int y)
{
    if (!settings.exitMMove)
        return InputAction::None;
    // The pair -1,-1 means no position yet, so the first move only records the reference.
    if (firstX_ == -1 && firstY_ == -1) {
        firstX_ = x;
        firstY_ = y;
        return InputAction::None;
    }
    // The first position stays the reference: a slow drift ends the saver once it passes 1 pixel.
    if (std::abs(x - firstX_) > 1 || std::abs(y - firstY_) > 1)
        return InputAction::RequestClose;
    return InputAction::None;
}

InputAction InputRules::mouseButton(MouseButton button) const
{
    switch (button) {
    case MouseButton::Left:
        if (settings.mouseCmd)
            return InputAction::BroadcastPause;
        break;
    case MouseButton::Right:
        if (settings.mouseCmd)
            return InputAction::ChangeHere;
        break;
    case MouseButton::Middle:
        break;
    }
    // Middle, and Left or Right without mouseCmd, fall through to the exit-on-click setting.
    return settings.exitMClick ? InputAction::RequestClose : InputAction::None;
}

InputAction InputRules::key(SaverKey key) const
{
    if (settings.keyCmd) {
        switch (key) {
        case SaverKey::Space:
            return InputAction::BroadcastPause;
        case SaverKey::Enter:
            return InputAction::BroadcastNext;
        case SaverKey::Backspace:
        case SaverKey::Left:
            return InputAction::BroadcastBack;
        case SaverKey::Other:
            break;
        }
    }
    return settings.exitKClick ? InputAction::RequestClose : InputAction::None;
}

CloseGate::CloseGate(TickSource ticks) : ticks_(std::move(ticks)), graceStart_(ticks_()) {}

bool CloseGate::request(const std::function<bool()>& verify)
{
    const uint32_t now = ticks_();
    // Unsigned subtraction keeps the elapsed time right across the wrap: graceStart 4294967000 and
    // now 704 give 1000, still inside the grace.
    if (uint32_t(now - graceStart_) <= 1000)
        return false;
    // With no verify the request is accepted.
    const bool accepted = verify ? verify() : true;
    // After a refused password input is ignored for another second.
    graceStart_ = ticks_();
    return accepted;
}

} // namespace vistrelle
