#pragma once
// Sorting of the top room, room and user lists by one column: which column a header click or a
// refill sorts, how its texts compare, and the order of the rows. The friend list does not sort.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvo::comm {

enum class SortedList { TopRoom, Room, User };

// A row's key while it is sorted, beside the row's own item data that it carries along.
struct NumericSortKey {
    int value = 0; // the column text read as a decimal number, 0 when it has none
    intptr_t itemData = 0;
};
struct TextSortKey {
    std::string text;
    intptr_t itemData = 0;
};

NumericSortKey makeNumericKey(std::string_view columnText, intptr_t itemData);
// -1, 0 or 1; descending reverses. Texts compare without regard to letter case.
int compareNumericKeys(const NumericSortKey& a, const NumericSortKey& b, bool ascending);
int compareTextKeys(const TextSortKey& a, const TextSortKey& b, bool ascending);

struct ColumnSort {
    int column = 0;
    bool numeric = false;
};

// The sort of a header click, and the column the list remembers for its next refill; nullopt
// when the click sorts nothing (the user list's first column).
std::optional<ColumnSort> headerClickSort(SortedList list, int header, int* remembered);
// The sort after a refill by the remembered column.
ColumnSort refillSort(SortedList list, int remembered);

// The rows' order after an ascending sort of their column texts; rows whose keys compare equal
// keep their order.
std::vector<std::size_t> sortedRowOrder(const std::vector<std::string>& columnTexts, bool numeric);

} // namespace kvo::comm
