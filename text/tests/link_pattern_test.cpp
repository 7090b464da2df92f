/*
 * Checks findLinks' ranges, as offset and length in UTF-16 units, over sample text; the longest
 * link found; and how LastLink stores and copies a link.
 */
#include "link_pattern.h"

#include <gtest/gtest.h>

using namespace kvo::text;

// A link stops before a trailing period or closing bracket, none starts right after a letter
// (Latin or Hangul), and a bare scheme is no link.
TEST(LinkPattern, FindsAddressesInText)
{
    struct Case {
        std::u16string text;
        std::vector<LinkRange> links;
    } cases[] = {
        {u"see http://example.com/a?b=1.", {{4, 24}}},
        {u"HTTPS://X.org and www.y.net", {{0, 13}, {18, 9}}},
        {u"(mailto:a@b.c)", {{1, 12}}},
        {u"http://", {}},
        {u"xhttp://a.b", {}},
        {u"\uC548www.a.b", {}},
        {u"ftp://h/f \uC548", {{0, 9}}},
        {u"no links here", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findLinks(c.text), c.links);
}

TEST(LinkPattern, TooLongForTheStoreIsNoLink)
{
    // Eleven units of address plus 248 make 259, the longest link still found; one unit more and
    // there is none.
    std::u16string text = u"http://a.b/" + std::u16string(248, u'x');
    EXPECT_EQ(findLinks(text).size(), 1u); // 259 units
    text += u'x';
    EXPECT_TRUE(findLinks(text).empty());
}

TEST(LastLink, StoresWhatFitsAndKeepsIt)
{
    LastLink last;
    char out[kLinkStoreSize] = {};
    EXPECT_FALSE(last.copyTo(out));
    EXPECT_TRUE(last.store(u"http://a.b"));
    EXPECT_FALSE(last.store(std::u16string(260, u'x')));
    EXPECT_FALSE(last.store(u""));
    ASSERT_TRUE(last.copyTo(out));
    EXPECT_STREQ(out, "http://a.b");
    EXPECT_TRUE(last.copyTo(out));
}
