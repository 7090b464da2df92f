/*
 * Decides how the community's top room, room and user lists sort by one column, and computes the
 * resulting row order. headerClickSort and refillSort map a clicked header or a remembered column
 * to the column actually sorted and say whether it compares as numbers. sortedRowOrder then builds
 * one key per row and stable-sorts the row indexes by the numeric or case-folded text comparison.
 */
#include "sort_keys.h"

#include "kvo/reply_field_list.h"

#include <algorithm>
#include <numeric>

namespace kvo::comm {
namespace {

// Folds only ASCII A-Z to lower case, byte by byte, and when one text is a prefix of the other the
// shorter comes first. So "ab" < "abc", and "abc" against "ABd" stops at c < d and gives -1.
int foldedCompare(std::string_view a, std::string_view b)
{
    auto fold = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u;
    };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = fold(a[i]), y = fold(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

} // namespace

NumericSortKey makeNumericKey(std::string_view columnText, intptr_t itemData)
{
    return {CReplyFieldList::ReadNumber(columnText), itemData};
}

int compareNumericKeys(const NumericSortKey& a, const NumericSortKey& b, bool ascending)
{
    const int order = a.value < b.value ? -1 : a.value > b.value ? 1 : 0;
    // Descending negates the order, so equal keys still give 0.
    return ascending ? order : -order;
}

int compareTextKeys(const TextSortKey& a, const TextSortKey& b, bool ascending)
{
    return ascending ? foldedCompare(a.text, b.text) : foldedCompare(b.text, a.text);
}

std::optional<ColumnSort> headerClickSort(SortedList list, int header, int* remembered)
{
    ColumnSort sort{header, false};
    switch (list) {
    case SortedList::TopRoom:
        sort.numeric = header == 0;
        break;
    case SortedList::Room:
        // The first two columns show the room's state; their hidden twins hold it as numbers.
        if (header == 0 || header == 1)
            sort = {header == 0 ? 6 : 7, true};
        break;
    case SortedList::User:
        if (header == 0)
            return std::nullopt;
        break;
    }
    // remembered gets the column actually sorted, so a room list click on header 1 stores 7. A
    // user list click on header 0 returns before this line and stores nothing.
    if (remembered)
        *remembered = sort.column;
    return sort;
}

ColumnSort refillSort(SortedList list, int remembered)
{
    if (list == SortedList::TopRoom)
        return {remembered, remembered == 0};
    if (list == SortedList::Room && (remembered == 0 || remembered == 1))
        return {remembered == 0 ? 6 : 7, true};
    return {remembered, false};
}

std::vector<std::size_t> sortedRowOrder(const std::vector<std::string>& columnTexts, bool numeric)
{
    std::vector<std::size_t> order(columnTexts.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (numeric) {
        // Keys are read once per row rather than in each comparison, and itemData carries the
        // row's index.
        std::vector<NumericSortKey> keys;
        for (std::size_t i = 0; i < columnTexts.size(); ++i)
            keys.push_back(makeNumericKey(columnTexts[i], static_cast<intptr_t>(i)));
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return compareNumericKeys(keys[a], keys[b], true) < 0; });
    } else {
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return compareTextKeys({columnTexts[a], 0}, {columnTexts[b], 0}, true) < 0;
        });
    }
    return order;
}

} // namespace kvo::comm
