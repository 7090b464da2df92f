#pragma once
// What a user does with menus and dialogs in a member's program, for the features' scenarios:
// a menu opened with the right button and an item chosen from it, a dialog waited for.
#include "room.h"

#include <QJsonDocument>

#include <string>

namespace kvo::room {

// The message boxes standing open in a member's program, for failure texts.
inline std::string boxesOf(Member& m)
{
    return jsonLine(m.call("messageboxes"));
}

// Opens the menu of the pane showing slot (or of the main panel when slot is -1) and chooses
// the item whose text begins with item; a grayed item (the program busy) is tried again.
inline bool chooseFromMenu(Member& m, int slot, const QString& item, std::string* why = nullptr)
{
    QJsonObject last;
    const bool chosen = m.callUntil(
        "menu.open", slot < 0 ? QJsonObject{{"panel", true}} : QJsonObject{{"slot", slot}},
        [&](const QJsonObject& opened) {
            if (!opened.value("ok").toBool())
                return false;
            // The menu opens after the answer: the choice waits for it.
            QJsonObject choice;
            m.callUntil("menu.choose", {{"text", item}},
                        [&](const QJsonObject& a) {
                            choice = a;
                            return a.value("ok").toBool() || a.value("error").toString() != "no menu is open";
                        },
                        10000);
            last = choice;
            return choice.value("ok").toBool();
        },
        60000);
    if (why)
        *why = jsonLine(last);
    return chosen;
}

// Waits until the program shows a dialog of that title (with that child) and returns its
// state; empty when none came.
inline QJsonObject waitForDialog(Member& m, const QString& title, const QString& has = {}, int timeoutMs = 60000)
{
    QJsonObject last;
    if (!m.callUntil("dialog.state", {{"title", title}, {"has", has}},
                     [](const QJsonObject& a) { return !a.value("dialogs").toArray().isEmpty(); }, timeoutMs, &last))
        return {};
    return last.value("dialogs").toArray().first().toObject();
}

} // namespace kvo::room
