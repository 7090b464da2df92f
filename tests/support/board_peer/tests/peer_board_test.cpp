// The test peer's board applies what it receives as the protocol's receive table says: a
// bundle's messages one by one at the position their heads give, a bundle cut short ended at
// the cut, and a request for page information answered with the current page. The churn's
// messages keep to the protocol's table and leave a board as it was.
#include "peer_board.h"

#include <gtest/gtest.h>

namespace kvo::test::board {
namespace {

std::vector<uint32_t> idsOn(const PeerBoard& board, int page)
{
    std::vector<uint32_t> ids;
    for (const Record& r : board.pages()[std::size_t(page)].objects)
        ids.push_back(recordId(r));
    return ids;
}

std::vector<uint8_t> bundleOf(const std::vector<std::vector<uint8_t>>& messages, std::size_t cut = 0)
{
    std::vector<uint8_t> body;
    for (const auto& m : messages)
        body.insert(body.end(), m.begin(), m.end());
    body.resize(body.size() - cut);
    std::vector<uint8_t> bundle(kHeadSize);
    BoundedWriter out(bundle.data(), bundle.size());
    writeHead(out, {int32_t(body.size()), kBundleType, 0, 0, 0});
    bundle.insert(bundle.end(), body.begin(), body.end());
    return bundle;
}

TEST(PeerBoard, ABundlesObjectsGoWhereTheirHeadsSayAndACutBundleEndsAtTheCut)
{
    PeerBoard board;
    const Record live = shapeRecord(kRectangle, 1, 0xFF, 0, 0, 10, 10);
    board.receive(objectMessage(live, 2, -1));
    std::vector<std::vector<uint8_t>> pushed;
    for (uint32_t id : {11u, 12u, 13u})
        pushed.push_back(objectMessage(shapeRecord(kEllipse, id, 0xFF00, 0, 0, 10, 10), 2, 0, true));
    board.receive(bundleOf(pushed));
    EXPECT_EQ(idsOn(board, 2), (std::vector<uint32_t>{13, 12, 11, 1}));

    PeerBoard cut;
    cut.receive(bundleOf(pushed, 1));
    EXPECT_EQ(idsOn(cut, 2), (std::vector<uint32_t>{12, 11}));
}

TEST(PeerBoard, ARequestForPageInformationIsAnsweredWithTheCurrentPage)
{
    PeerBoard board;
    EXPECT_TRUE(board.receive(operationMessage(kSelectPage, 3)).empty());
    const std::vector<uint8_t> answer = board.receive(operationMessage(kPageInfoRequest, 0));
    const auto head = readHead(answer);
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->type, kSelectPage);
    EXPECT_EQ(head->page, 3);
    EXPECT_TRUE(boardWireViolations(answer).empty());
}

// Alone and bundled, up to the most a bundle holds: every message within the table, and the
// rectangles gone again from a board that keeps its own.
TEST(PeerBoard, TheChurnsMessagesKeepToTheTableAndLeaveTheBoardAsItWas)
{
    struct Case {
        int n;
        bool bundled;
        std::size_t messages;
    };
    for (const Case& c : {Case{1, false, 2}, Case{3, false, 4}, Case{50, true, 2}, Case{75, true, 2}}) {
        SCOPED_TRACE(std::to_string(c.n) + (c.bundled ? " bundled" : " alone"));
        PeerBoard board;
        board.receive(objectMessage(shapeRecord(kEllipse, 7, 0xFF, 0, 0, 10, 10), 1, -1));
        const auto messages = churnMessages(1, 1000, c.n, c.bundled);
        ASSERT_EQ(messages.size(), c.messages);
        for (const auto& m : messages) {
            EXPECT_TRUE(boardWireViolations(m).empty()) << boardWireViolations(m).front();
            board.receive(m);
            if (&m == &messages[messages.size() - 2]) {
                EXPECT_EQ(board.pages()[1].objects.size(), std::size_t(c.n) + 1) << "the rectangles did not come";
            }
        }
        EXPECT_EQ(idsOn(board, 1), std::vector<uint32_t>{7});
    }
    EXPECT_TRUE(churnMessages(1, 1000, 76, true).empty()) << "a bundle past the kernel's limit";
}

} // namespace
} // namespace kvo::test::board
