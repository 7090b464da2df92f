/*
 * Each step drives a member's program through its JSON calls as a user would, with the board
 * window, File, Open, File, Save As and message boxes. openFile polls answerSaveQuestion while it
 * waits for the file dialog. savedBoard builds on saveBoardAs, whose empty path marks a greyed
 * Save As.
 */
#include "room_board_steps.h"

#include <filesystem>

namespace kvo::room {

void openBoard(Member& m)
{
    const QJsonObject opened = m.call("board.open");
    ASSERT_TRUE(opened.value("ok").toBool()) << m.userId() << ": " << jsonLine(opened);
}

void openBoards(Room& room)
{
    for (int i = 0; i < room.size(); ++i)
        ASSERT_NO_FATAL_FAILURE(openBoard(room.member(i)));
}

void answerSaveQuestion(Member& m)
{
    // Only the box whose text starts with that question is answered, with No. Other boxes stay
    // standing, and if no such box stands nothing is sent.
    for (const QJsonValue& box : m.call("messageboxes").value("boxes").toArray())
        if (box.toObject().value("text").toString().startsWith("Do you want to save the current file"))
            m.call("box.answer", {{"text", box.toObject().value("text").toString()}, {"button", "no"}});
}

void openFile(Member& owner, const std::string& path)
{
    QJsonObject answer = owner.call("board.menu", {{"menu", "File"}, {"item", "Open(&O)"}});
    ASSERT_TRUE(answer.value("ok").toBool()) << owner.userId() << ": " << jsonLine(answer);
    // A modified board is asked about first; then the file is chosen.
    ASSERT_TRUE(owner.callUntil(
        "board.state", {},
        [&](const QJsonObject& a) {
            // The question is answered on every poll because it can appear only after the menu
            // call. While it stands, the file dialog does not come and the wait runs out.
            answerSaveQuestion(owner);
            return a.value("fileDialog").toBool();
        },
        roomWait(30000), &answer))
        << owner.userId() << ": " << jsonLine(answer);
    ASSERT_TRUE(owner.callUntil("board.file", {{"path", QString::fromStdString(path)}},
                                [](const QJsonObject& a) { return a.value("closed").toBool(); }, 30000, &answer))
        << owner.userId() << ": " << jsonLine(answer);
}

std::string saveBoardAs(Member& m, const std::string& name)
{
    const std::string path = m.home() + "/" + name;
    // Any earlier file of that name is removed first, so the exists check below shows that this
    // save wrote it.
    std::filesystem::remove(path);
    QJsonObject answer = m.call("board.menu", {{"menu", "File"}, {"item", "Save As...(&A)"}});
    // The disabled item's menu is closed so that it does not stand in the way of the next call.
    // The empty path then tells the caller nothing was saved.
    if (answer.value("error").toString().endsWith("is disabled")) {
        m.call("menu.close");
        return {};
    }
    // EXPECT rather than ASSERT, since gtest's fatal assertions need a void function and this one
    // returns the path.
    EXPECT_TRUE(answer.value("ok").toBool()) << m.userId() << ": " << jsonLine(answer);
    EXPECT_TRUE(m.callUntil("board.file", {{"path", QString::fromStdString(path)}},
                            [](const QJsonObject& a) { return a.value("closed").toBool(); }, 30000, &answer))
        << m.userId() << ": " << jsonLine(answer);
    // The file is written once the dialog's loop has ended, before the program answers again.
    answer = m.call("board.state");
    EXPECT_TRUE(answer.value("ok").toBool() && !answer.value("fileDialog").toBool()) << m.userId() << ": " << jsonLine(answer);
    EXPECT_TRUE(std::filesystem::exists(path)) << m.userId() << " saved no " << path;
    return path;
}

std::optional<std::vector<kvo::test::board::Page>> savedBoard(Member& m, const std::string& name)
{
    const std::string path = saveBoardAs(m, name);
    // A greyed Save As reads as kPages empty pages, so a blank board compares equal to one read
    // back with no objects.
    if (path.empty())
        return std::vector<kvo::test::board::Page>(kvo::test::board::kPages);
    return kvo::test::board::readBoardFile(path);
}

std::vector<QString> boxTexts(Member& m, const QString& kind)
{
    std::vector<QString> texts;
    for (const QJsonValue& box : m.call("messageboxes").value("boxes").toArray())
        if (box.toObject().value("kind").toString() == kind)
            texts.push_back(box.toObject().value("text").toString());
    return texts;
}

void closeEmptiedNotices(Member& m)
{
    // Each notice is closed with its OK button, found by the text it shows.
    for (const QString& text : boxTexts(m, "board-emptied"))
        m.call("box.answer", {{"text", text}, {"button", "ok"}});
}

} // namespace kvo::room
