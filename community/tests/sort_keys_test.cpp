// Sorting the lists by a column.
#include "sort_keys.h"

#include <gtest/gtest.h>

namespace kvo::comm {
namespace {

// Applies the row indexes from sortedRowOrder back to the texts, so each test can compare the
// sorted order as strings instead of as row numbers.
std::vector<std::string> sortedTexts(const std::vector<std::string>& texts, bool numeric)
{
    std::vector<std::string> out;
    for (std::size_t row : sortedRowOrder(texts, numeric))
        out.push_back(texts[row]);
    return out;
}

TEST(SortKeys, RoomIndexesByNumberAfterAClickAndByTextAfterARefill)
{
    // The remembered column starts at 5 so the test shows that a click overwrites it: on the Room
    // list, header 0 sorts column 6 as numbers and stores 6.
    int remembered = 5;
    const auto click = headerClickSort(SortedList::Room, 0, &remembered);
    ASSERT_TRUE(click);
    EXPECT_EQ(click->column, 6);
    EXPECT_TRUE(click->numeric);
    EXPECT_EQ(remembered, 6);
    const std::vector<std::string> indexes = {"2", "10", "9"};
    // As numbers, 2 < 9 < 10.
    EXPECT_EQ(sortedTexts(indexes, click->numeric), (std::vector<std::string>{"2", "9", "10"}));
    // A refill reuses the remembered column 6 but sorts it as text, so "10" comes first because
    // '1' sorts before '2'.
    const ColumnSort refill = refillSort(SortedList::Room, remembered);
    EXPECT_EQ(refill.column, 6);
    EXPECT_FALSE(refill.numeric);
    EXPECT_EQ(sortedTexts(indexes, refill.numeric), (std::vector<std::string>{"10", "2", "9"}));
}

TEST(SortKeys, WhatEachHeaderSorts)
{
    struct Case {
        SortedList list;
        int header;
        std::optional<int> column;
        bool numeric;
    };
    // On the Room list a header and its column differ (header 0 → 6, header 1 → 7); on the other
    // lists header n sorts column n, except User header 0, which sorts nothing.
    const Case cases[] = {
        {SortedList::TopRoom, 0, 0, true}, {SortedList::TopRoom, 1, 1, false}, {SortedList::TopRoom, 2, 2, false},
        {SortedList::Room, 1, 7, true},    {SortedList::Room, 3, 3, false},    {SortedList::User, 0, std::nullopt, false},
        {SortedList::User, 2, 2, false},
    };
    for (const Case& c : cases) {
        // 99 is not one of the expected columns, so finding it unchanged proves that no column was
        // stored.
        int remembered = 99;
        const auto sort = headerClickSort(c.list, c.header, &remembered);
        ASSERT_EQ(sort.has_value(), c.column.has_value()) << c.header;
        if (!sort) {
            EXPECT_EQ(remembered, 99) << "a click that sorts nothing changes the remembered column";
            continue;
        }
        EXPECT_EQ(sort->column, *c.column);
        EXPECT_EQ(sort->numeric, c.numeric);
        EXPECT_EQ(remembered, *c.column);
    }
    // Of these four refills, only column 0 of the top rooms sorts as numbers.
    EXPECT_TRUE(refillSort(SortedList::TopRoom, 0).numeric);
    EXPECT_FALSE(refillSort(SortedList::TopRoom, 1).numeric);
    EXPECT_FALSE(refillSort(SortedList::Room, 5).numeric);
    EXPECT_FALSE(refillSort(SortedList::User, 1).numeric);
}

TEST(SortKeys, TextsCompareWithoutLetterCaseAndNonNumbersCountAsZero)
{
    // The item data (1 and 2) does not break a tie, and the third argument picks ascending when
    // true and descending when false.
    EXPECT_EQ(compareTextKeys({"Bob", 1}, {"bob", 2}, true), 0);
    EXPECT_LT(compareTextKeys({"alice", 1}, {"Bob", 2}, true), 0);
    EXPECT_GT(compareTextKeys({"alice", 1}, {"Bob", 2}, false), 0);
    // "abc" parses as 0, so it ties with "0"; 3 against -1 gives the same flip of sign as the text
    // comparison when the direction changes.
    EXPECT_EQ(makeNumericKey("abc", 3).value, 0);
    EXPECT_EQ(compareNumericKeys(makeNumericKey("abc", 0), makeNumericKey("0", 0), true), 0);
    EXPECT_GT(compareNumericKeys(makeNumericKey("3", 0), makeNumericKey("-1", 0), true), 0);
    EXPECT_LT(compareNumericKeys(makeNumericKey("3", 0), makeNumericKey("-1", 0), false), 0);
    // The name column of the top rooms sorts as text: 12 users before 3.
    EXPECT_EQ(sortedTexts({"Lobby(3)", "Lobby(12)"}, false), (std::vector<std::string>{"Lobby(12)", "Lobby(3)"}));
}

TEST(SortKeys, RowsKeepTheirItemData)
{
    // The item data is carried through unchanged next to the parsed value.
    const NumericSortKey key = makeNumericKey("17", 0xBEEF);
    EXPECT_EQ(key.itemData, 0xBEEF);
    EXPECT_EQ(key.value, 17);
    // Rows move whole: equal keys keep their order, so each row's data stays with it.
    EXPECT_EQ(sortedRowOrder({"b", "A", "a", "c"}, false), (std::vector<std::size_t>{1, 2, 0, 3}));
}

} // namespace
} // namespace kvo::comm
