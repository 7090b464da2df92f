// Trimming and letter-case-blind comparison, as settings, host names and user ids use them.
#include "kvo/text_util.h"

#include <gtest/gtest.h>

namespace kvo {
namespace {

TEST(TextUtil, TrimsOnlyTheBlanksAsked)
{
    struct Case {
        std::string_view text, blanks, trimmed, trailing;
    } cases[] = {
        {"  alice \t", kWhiteSpace, "alice", "  alice"},
        {"\r\nalice\r\n", kWhiteSpace, "alice", "\r\nalice"},
        {" key = value\r", kSpaceAndTab, "key = value\r", " key = value\r"},
        {" \t ", kSpaceAndTab, "", ""},
        {"", kWhiteSpace, "", ""},
        {" \xb0\xa1 ", kWhiteSpace, "\xb0\xa1", " \xb0\xa1"}, // a code-page double-byte text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(trimText(c.text, c.blanks), c.trimmed);
        EXPECT_EQ(trimTrailing(c.text, c.blanks), c.trailing);
    }
}

TEST(TextUtil, ComparesWithoutRegardToAsciiLetterCase)
{
    EXPECT_TRUE(equalsNoCase("Alice", "aLICE"));
    EXPECT_FALSE(equalsNoCase("alice", "alice "));
    EXPECT_FALSE(equalsNoCase("a[", "a{")); // only A to Z fold
    EXPECT_EQ(lowerAscii("MiRa\xc1"), "mira\xc1");
}

} // namespace
} // namespace kvo
