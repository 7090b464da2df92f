// A member's drawing on a real desktop (Xvfb under evilwm, the installed programs run as an
// ordinary user), met by what the room's board owner does: the member draws rectangles with the
// mouse through the X server, one at a time, while the owner clears the page twice and opens a
// board file twice, the member drawing between each step. The owner's steps empty the member's
// page every time; whatever they took is in the file the member's notice named, and the rest is
// on his board. Pictures of the screens are left in <build>/screenshots/desktop/.
#include "desktop_room.h"

#include "kvo/drawing/drawing_store.h"
#include "wbd_file.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kvo::desktop {
namespace {

constexpr int kBlock = 248;
const QString kRed = "#ff0000";

bool ok(const QJsonObject& answer) { return answer.value("ok").toBool(); }

// The widths of the rectangles of a board file, in every page; nullopt when it cannot be read.
std::optional<std::vector<int>> rectangleWidthsIn(const std::string& path)
{
    using namespace kvo::wboard;
    DrawingStore store;
    for (int page = 0; page < MAX_BOARD_PAGES; ++page)
        store.InsertPage(page - 1, 1);
    if (!std::filesystem::exists(path) || !LoadWbdFile(store, nullptr, path))
        return std::nullopt;
    std::vector<int> widths;
    for (int page = 0; page < store.GetPageCount(); ++page)
        for (int i = 0; i < store.GetBoardObjectCount(page); ++i)
            if (const BoardObject* o = store.objectAt(page, i); o->kind() == KIND_RECTANGLE)
                widths.push_back(o->i16(off::right) - o->i16(off::left));
    return widths;
}

// Whether widths holds one within a few units of width (the canvas maps the pointer to the
// board's units).
bool holds(const std::vector<int>& widths, int width)
{
    return std::any_of(widths.begin(), widths.end(), [&](int w) { return std::abs(w - width) <= 4; });
}

std::string listed(const std::vector<int>& widths)
{
    std::string text;
    for (int w : widths)
        text += " " + std::to_string(w);
    return text.empty() ? " none" : text;
}

int redOn(Member& m)
{
    return m.client->call("board.state", {{"count", QJsonArray{kRed}}}).value("counts").toArray().at(0).toInt();
}

// Waits until the member's canvas shows red (or none); false after the time-out.
bool redUntil(Member& m, bool shown)
{
    return m.client->until("board.state", {{"count", QJsonArray{kRed}}}, [&](const QJsonObject& s) {
        return s.value("open").toBool() && (s.value("counts").toArray().at(0).toInt() > 0) == shown;
    }, 30000);
}

// A rectangle width units wide dragged with the mouse on the member's canvas, through the X
// server; it stands on his canvas (more red than before) when this returns.
void drawRectangle(Member& m, int width)
{
    const QJsonObject state = m.client->call("board.state");
    ASSERT_TRUE(state.value("open").toBool()) << jsonLine(state);
    const int x = state.value("x").toInt() + 40, y = state.value("y").toInt() + 40;
    const int before = redOn(m);
    ASSERT_TRUE(dragOnScreen(m.display, {{x, y}, {x + width / 2, y + 30}, {x + width, y + 60}}));
    ASSERT_TRUE(m.client->until("board.state", {{"count", QJsonArray{kRed}}}, [&](const QJsonObject& s) {
        return s.value("counts").toArray().at(0).toInt() > before;
    }, 30000)) << m.userId << ": the rectangle " << width << " wide did not show";
}

// The owner's Edit, Page Clear, and his Yes to its question.
void clearPage(Member& owner)
{
    ASSERT_TRUE(ok(owner.client->call("board.menu", {{"menu", "Edit"}, {"item", "Page Clear(&A)"}})));
    ASSERT_TRUE(owner.client->until("box.answer", {{"text", "Do you want to delete the current page contents?"}, {"button", "yes"}},
                                    [](const QJsonObject& a) { return a.value("ok").toBool(); }, 30000))
        << jsonLine(owner.client->call("messageboxes"));
}

// The owner's File, Open of path: his own modified board is not saved.
void openFile(Member& owner, const std::string& path)
{
    ASSERT_TRUE(ok(owner.client->call("board.menu", {{"menu", "File"}, {"item", "Open(&O)"}})));
    QJsonObject answer;
    ASSERT_TRUE(owner.client->until("board.state", {}, [&](const QJsonObject& a) {
        for (const QJsonValue& box : owner.client->call("messageboxes").value("boxes").toArray())
            if (box.toObject().value("text").toString().startsWith("Do you want to save the current file"))
                owner.client->call("box.answer", {{"text", box.toObject().value("text").toString()}, {"button", "no"}});
        return a.value("fileDialog").toBool();
    }, 30000, &answer)) << jsonLine(answer);
    ASSERT_TRUE(owner.client->until("board.file", {{"path", QString::fromStdString(path)}},
                                    [](const QJsonObject& a) { return a.value("closed").toBool(); }, 30000, &answer))
        << jsonLine(answer);
}

// The texts of the member's notices that the room emptied his pages.
std::vector<QString> emptiedNotices(Member& m)
{
    std::vector<QString> texts;
    for (const QJsonValue& box : m.client->call("messageboxes").value("boxes").toArray())
        if (box.toObject().value("kind").toString() == "board-emptied")
            texts.push_back(box.toObject().value("text").toString());
    return texts;
}

TEST(DesktopBoard, WhatAMemberDrawsIsOnHisBoardOrInTheFileHisNoticeNamesWhateverTheOwnerEmpties)
{
    DesktopUser user;
    ASSERT_TRUE(user.problem().empty()) << user.problem();
    DesktopRoom room(user, 3, kBlock);
    ASSERT_TRUE(room.ready()) << room.problem();
    const std::vector<Member*> all = room.everyoneToPanel();
    ASSERT_FALSE(all.empty()) << room.problem();
    for (Member* m : all)
        ASSERT_TRUE(room.intoRoom(*m)) << room.problem();
    everyListHolds(all, {"m0", "m1", "m2"}, 30000);
    ASSERT_FALSE(HasFailure());
    Member& owner = room.member(0);
    Member& drawer = room.member(1);
    for (Member* m : all)
        ASSERT_TRUE(ok(m->client->call("board.open"))) << m->userId;
    ASSERT_TRUE(ok(drawer.client->call("board.tool", {{"tool", "Rectangle"}})));
    ASSERT_TRUE(ok(drawer.client->call("board.colour", {{"colour", kRed}})));

    // A board file of the owner's with a line on its first page.
    const std::string file = owner.home + "/agenda.wbd";
    {
        using namespace kvo::wboard;
        DrawingStore board;
        board.InsertPage(-1, 1);
        BoardObject line;
        line.setKind(KIND_LINE);
        line.setId(900);
        line.setBox(10, 10, 300, 20);
        line.setI16At(off::x1, 10);
        line.setI16At(off::y1, 10);
        line.setI16At(off::x2, 300);
        line.setI16At(off::y2, 20);
        board.AddBoardObject(0, &line, -1);
        ASSERT_EQ(SaveWbdFile(board, nullptr, file), 1);
        std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                               std::filesystem::perms::others_read);
    }

    // Each step: the member draws (one rectangle, then another width each time), the owner sees
    // it, then empties the member's page his own way.
    std::vector<int> drawn;
    int width = 60;
    auto drawAndWaitForOwner = [&] {
        ASSERT_NO_FATAL_FAILURE(drawRectangle(drawer, width));
        drawn.push_back(width);
        width += 24;
        ASSERT_TRUE(redUntil(owner, true)) << "the owner does not see the member's rectangle";
    };
    const std::vector<std::function<void()>> steps = {
        [&] { clearPage(owner); }, [&] { clearPage(owner); }, [&] { openFile(owner, file); }, [&] { openFile(owner, file); }};
    for (const auto& step : steps) {
        ASSERT_NO_FATAL_FAILURE(drawAndWaitForOwner());
        if (drawn.size() == 1)
            ASSERT_NO_FATAL_FAILURE(drawAndWaitForOwner());
        step();
        ASSERT_FALSE(HasFailure());
        EXPECT_TRUE(redUntil(drawer, false)) << "the member's page was not emptied";
        ASSERT_TRUE(redUntil(owner, false));
    }
    ASSERT_NO_FATAL_FAILURE(drawAndWaitForOwner());
    keepScreen(drawer, "board-drawer");

    // The member was told where his drawing went, and nowhere else.
    const std::vector<QString> told = emptiedNotices(drawer);
    ASSERT_FALSE(told.empty()) << "no notice: " << jsonLine(drawer.client->call("messageboxes"));
    const QString prefix = "The room emptied pages of your whiteboard. Your unsaved drawing was kept in ";
    std::set<std::string> named;
    for (const QString& text : told) {
        ASSERT_TRUE(text.startsWith(prefix) && text.endsWith(".")) << text.toStdString();
        named.insert(text.mid(prefix.size(), text.size() - prefix.size() - 1).toStdString());
    }
    EXPECT_EQ(named.size(), 1u) << "the keepings went to several files";

    // The notice stands in sight, and a click on it counts.
    const QJsonObject notice = boxOnScreen(drawer, {{"kind", "board-emptied"}}, "ok");
    ASSERT_FALSE(notice.isEmpty()) << "the notice never took a click: "
                                   << jsonLine(drawer.client->call("box.where", {{"kind", "board-emptied"}, {"button", "ok"}}));

    // His board, as his Save As writes it, and the file the notice named.
    const std::string saved = drawer.home + "/mine.wbd";
    ASSERT_TRUE(ok(drawer.client->call("board.menu", {{"menu", "File"}, {"item", "Save As...(&A)"}})));
    QJsonObject answer;
    ASSERT_TRUE(drawer.client->until("board.file", {{"path", QString::fromStdString(saved)}},
                                     [](const QJsonObject& a) { return a.value("closed").toBool(); }, 30000, &answer))
        << jsonLine(answer);

    // The notice stood where it was beside his Save dialog: his first click on its OK, as soon
    // as the dialog has closed, closes it.
    const QJsonObject after = drawer.client->call("box.where", {{"kind", "board-emptied"}, {"button", "ok"}});
    ASSERT_TRUE(ok(after)) << "the notice went with his Save dialog: " << jsonLine(after);
    ASSERT_EQ(std::pair(after.value("x").toInt(), after.value("y").toInt()),
              std::pair(notice.value("x").toInt(), notice.value("y").toInt()))
        << "his Save dialog moved the notice";
    EXPECT_TRUE(clickedAway(drawer, after, "ok")) << "his first click on the notice's OK did not close it: "
                                                  << jsonLine(drawer.client->call("box.where", {{"kind", "board-emptied"}, {"button", "ok"}}));
    drawer.client->call("board.state");
    const auto onBoard = rectangleWidthsIn(saved);
    ASSERT_TRUE(onBoard) << "his Save As wrote nothing readable";
    const auto kept = rectangleWidthsIn(*named.begin());
    ASSERT_TRUE(kept) << "the file the notice named cannot be read: " << *named.begin();
    for (int w : drawn)
        EXPECT_TRUE(holds(*onBoard, w) || holds(*kept, w))
            << "the rectangle " << w << " wide is lost: on his board" << listed(*onBoard) << ", in " << *named.begin()
            << listed(*kept);
    EXPECT_TRUE(holds(*onBoard, drawn.back())) << "the last rectangle is not on his board";
}

} // namespace
} // namespace kvo::desktop
