#include "kvo/text_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kvo {
namespace {

TEST(TextCodec, KoreanTextRoundTripsThroughCp949)
{
    ASSERT_EQ(codePage(), "CP949");
    const std::string korean = "한국어 kavuno 똠";
    const std::string ansi = toAnsi(korean);
    EXPECT_EQ(ansi, "\xC7\xD1\xB1\xB9\xBE\xEE kavuno \x8C\x63");
    EXPECT_EQ(fromAnsi(ansi), korean);
}

TEST(TextCodec, WhatTheCodePageCannotHoldIsReplaced)
{
    EXPECT_EQ(toAnsi("a\xF0\x9F\x98\x80" "b"), "a?b");  // an emoji: not in CP949
    EXPECT_EQ(toAnsi("a\xFF" "b"), "a?b");              // not UTF-8 at all
    EXPECT_EQ(fromAnsi("a\xC7"), "a\xEF\xBF\xBD");      // a lead byte cut off at the end
    EXPECT_EQ(fromAnsi("\xFF" "z"), "\xEF\xBF\xBD" "z");
}

TEST(TextCodec, TheCharactersTheCodePageCannotHoldAreNamedOnceInOrder)
{
    using Characters = std::vector<std::string>;
    struct Case {
        const char* codePage;
        std::string text;
        Characters outside;
    };
    const Case cases[] = {
        {"CP949", "Gr\u00FC\u00DFe", {"\u00FC"}},                     // ü cannot go, ß can
        {"CP949", "Gr\u00FC\u00DFe \u00FCber M\u00FCll", {"\u00FC"}}, // each character once
        {"CP949", "\U0001F600 caf\u00E9 \U0001F600", {"\U0001F600", "\u00E9"}},
        {"CP949", "\uD55C\uAD6D\uC5B4 \u041F\u0440\u0438\u0432\u0435\u0442 \u00DF \u20AC kavuno", {}},
        {"CP949", "", {}},
        {"CP949", "a\xFF" "b", {"\xFF"}},                              // not UTF-8 at all
        {"ISO-8859-1", "Gr\u00FC\u00DFe", {}},
        {"ISO-8859-1", "Gr\u00FC\u00DFe \uD55C", {"\uD55C"}},
    };
    for (const Case& c : cases) {
        setCodePage(c.codePage);
        EXPECT_EQ(charactersOutsideCodePage(c.text), c.outside) << c.codePage << " " << c.text;
        // What is named is exactly what the conversion would mangle.
        EXPECT_EQ(c.outside.empty(), fromAnsi(toAnsi(c.text)) == c.text) << c.codePage << " " << c.text;
    }
    setCodePage("CP949");
}

TEST(TextCodec, BoundedCopyNeverSplitsADoubleByteCharacter)
{
    // a, 한 (C7 D1), 똠 (8C 63: its trail byte is the letter c), b
    const std::string src = "a\xC7\xD1\x8C\x63" "b";
    struct Case {
        size_t size;
        const char* expected;
    } cases[] = {
        {1, ""}, {2, "a"}, {3, "a"}, {4, "a\xC7\xD1"}, {5, "a\xC7\xD1"}, {6, "a\xC7\xD1\x8C\x63"},
        {7, "a\xC7\xD1\x8C\x63" "b"}, {64, "a\xC7\xD1\x8C\x63" "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char buffer[64];
        std::memset(buffer, 'X', sizeof buffer);
        const size_t copied = copyAnsiBounded(buffer, c.size, src);
        EXPECT_EQ(copied, std::strlen(c.expected));
        EXPECT_STREQ(buffer, c.expected);
    }
    char untouched = 'X';
    EXPECT_EQ(copyAnsiBounded(&untouched, 0, src), 0u);
    EXPECT_EQ(untouched, 'X');
}

TEST(TextCodec, AnUnknownCodePageKeepsTheCurrentOne)
{
    setCodePage("NO-SUCH-PAGE");
    EXPECT_EQ(codePage(), "CP949");
    setCodePage("ISO-8859-1");
    EXPECT_EQ(toAnsi("caf\xC3\xA9"), "caf\xE9");
    setCodePage("CP949");
}

} // namespace
} // namespace kvo
