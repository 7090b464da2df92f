#pragma once
// The steps a user takes in the real program, driven through its control channel: the login,
// the notices the login brings up, and the way into a room through the community's lists. Each
// step waits, within its bound (stretched on a busy machine), for the state it starts from, and
// returns empty once done, else what did not happen (a scenario asserts it is empty, and the
// text says why when it is not).
#include "kvo/testing/program_client.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace kvo::test {

// Waits for the login window and logs in there; more adds to the login command's arguments
// (an alias, a layout).
inline std::string typeLogin(ProgramClient& program, const std::string& user, const std::string& password,
                             QJsonObject more = {})
{
    if (!program.until("status", has("login"), 30000))
        return "no login window";
    more.insert("user", QString::fromStdString(user));
    more.insert("password", QString::fromStdString(password));
    const QJsonObject typed = program.call("login", more);
    return typed.value("ok").toBool() ? std::string() : "the login was not typed: " + jsonLine(typed);
}

// Waits for the announcement the login brings up and closes it.
inline std::string closeAnnouncement(ProgramClient& program)
{
    if (!program.until("status", has("announcement"), 30000))
        return "no announcement";
    const QJsonObject closed = program.call("announcement.close");
    return closed.value("ok").toBool() ? std::string() : "the announcement did not close: " + jsonLine(closed);
}

// Waits for the main panel.
inline std::string waitForPanel(ProgramClient& program)
{
    QJsonObject last;
    return program.until("status", {}, has("panel"), 60000, &last) ? std::string() : "no main panel: " + jsonLine(last);
}

// From wherever the login stands (its window, or the announcement) to the main panel: logs in
// once, closes the announcement once.
inline std::string logIn(ProgramClient& program, const std::string& user, const std::string& password,
                         const QJsonObject& more = {})
{
    auto anyStep = [](const QJsonObject& r) {
        return r.value("login").toBool() || r.value("announcement").toBool() || r.value("panel").toBool();
    };
    if (!program.until("status", anyStep, 30000))
        return "no login window";
    if (program.call("status").value("login").toBool()) {
        if (std::string failed = typeLogin(program, user, password, more); !failed.empty())
            return failed;
    }
    if (!program.call("status").value("panel").toBool()) {
        if (std::string failed = closeAnnouncement(program); !failed.empty())
            return failed;
    }
    return waitForPanel(program);
}

// Every login brings up the audio threshold notice over the main panel, and closing it opens the
// audio setting window: the user reads the one and closes the other, so that only what a
// scenario makes happen stands open afterwards.
inline std::string readLoginNotices(ProgramClient& program)
{
    auto closed = [](const char* what) { return [what](const QJsonObject& r) { return r.value("closed") == what; }; };
    QJsonObject last;
    if (!program.until("notice.close", {}, closed("notice"), 30000, &last))
        return "no audio threshold notice: " + jsonLine(last);
    if (!program.until("notice.close", {}, closed(""), 30000, &last))
        return "the login's windows did not close: " + jsonLine(last);
    return {};
}

// The community's list of the rooms of a top room, named by its template.
inline constexpr const char* kRoomListPanel = "16040";

// From the main panel into the top room, through the community's lists (its list stands open
// with the panel, so the community is at its lists before as after). Done once the top room's
// list of rooms shows them: the Return on the top room's row is only the start of the way in,
// and what comes next (a room chosen, an invitation to one of its rooms) needs the rooms.
inline std::string enterTopRoom(ProgramClient& program, const std::string& topRoom = "Lobby")
{
    QJsonObject last;
    const bool entered = program.until("list.enter", {{"text", QString::fromStdString(topRoom)}},
                                       [](const QJsonObject& a) { return a.value("ok").toBool(); }, 60000, &last);
    if (!entered)
        return "the top room " + topRoom + " was not entered: " + jsonLine(last);
    const bool listed = program.until("list.rows", {{"panel", kRoomListPanel}}, [](const QJsonObject& r) {
        return r.value("visible").toBool() && !r.value("rows").toArray().isEmpty();
    }, 60000, &last);
    return listed ? std::string() : "the rooms of " + topRoom + " do not show: " + jsonLine(last);
}

// Opens a menu with openCommand ("menu.open" {"panel": true} or {"slot": n}, "list.menu" {"panel",
// "text"}) and chooses the items of path in turn, each in the menu (or the submenu the item before
// it opened) once that menu shows it. An item is chosen only when the menu offers it: the state
// the menu's owner gave its items as it opened (a peer's pane knows of its connection a moment
// after the community does, a window's item stays grayed while the window is open). Otherwise
// the menus are closed and opened again until it does, within the bound. Empty once chosen,
// else why not.
inline std::string chooseFromMenu(ProgramClient& program, const std::string& openCommand, const QJsonObject& openArguments,
                                  const std::vector<QString>& path, int timeoutMs = 60000)
{
    std::string why = "the menu did not open";
    const auto offered = [](const QJsonObject& menu, const QString& item) -> std::optional<bool> {
        for (const QJsonValue& entry : menu.value("items").toArray())
            if (entry.toObject().value("text").toString().startsWith(item))
                return entry.toObject().value("enabled").toBool();
        return std::nullopt;
    };
    const bool chosen = program.until(openCommand, openArguments, [&](const QJsonObject& opened) {
        if (!opened.value("ok").toBool()) {
            why = "the menu did not open: " + jsonLine(opened);
            return false;
        }
        for (const QString& item : path) {
            QJsonObject menu;
            if (!program.until("menu.items", {}, [&](const QJsonObject& m) { return offered(m, item).has_value(); },
                               10000, &menu)) {
                why = "no menu shows " + item.toStdString() + ": " + jsonLine(menu);
                program.call("menu.close");
                return false;
            }
            if (!*offered(menu, item)) {
                why = item.toStdString() + " stays grayed: " + jsonLine(menu);
                program.call("menu.close");
                return false;
            }
            const QJsonObject choice = program.call("menu.choose", {{"text", item}});
            if (!choice.value("ok").toBool()) {
                why = item.toStdString() + " was not chosen: " + jsonLine(choice);
                program.call("menu.close");
                return false;
            }
            // The item counts as chosen once its key reached the open menu with it active; a
            // menu that closed first, or an item the pointer took over, is opened and chosen again.
            QJsonObject pressed;
            const QJsonObject number{{"number", choice.value("number")}};
            if (!program.until("menu.chosen", number, [](const QJsonObject& c) {
                    return c.value("taken").toBool() || !c.value("why").toString().isEmpty();
                }, 10000, &pressed) || !pressed.value("taken").toBool()) {
                why = item.toStdString() + " was not pressed: " + jsonLine(pressed);
                program.call("menu.close");
                return false;
            }
        }
        return true;
    }, timeoutMs);
    return chosen ? std::string() : why;
}

// From the main panel into a room of the top room, through the community's lists.
inline std::string enterRoom(ProgramClient& program, const std::string& room, const std::string& topRoom = "Lobby")
{
    if (std::string failed = enterTopRoom(program, topRoom); !failed.empty())
        return failed;
    QJsonObject last;
    const bool in = program.until("status", {}, [&](const QJsonObject& r) {
        if (r.value("comm").toInt() == 2)
            return true;
        program.call("list.enter", {{"text", QString::fromStdString(room)}});
        return false;
    }, 120000, &last);
    return in ? std::string() : "not in the room " + room + ": " + jsonLine(last);
}

} // namespace kvo::test
