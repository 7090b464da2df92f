// Text from outside made safe to lay out: ordinary text of every script unchanged, storms of
// combining marks cut, unpaired surrogates replaced, direction controls bounded and balanced.
#include "kvo/display_text.h"

#include <QChar>

#include <gtest/gtest.h>

#include <random>

namespace kvo {
namespace {

// Concatenates piece n times; an n of 0 or less gives an empty string.
std::u16string repeated(std::u16string_view piece, int n)
{
    std::u16string out;
    for (int i = 0; i < n; ++i)
        out += piece;
    return out;
}

// Balanced direction controls and a lone right-to-left mark count as ordinary and pass as sent, as
// does the empty string.
TEST(DisplayableText, KeepsOrdinaryTextOfEveryScriptAsSent)
{
    const std::u16string texts[] = {
        u"Hello, world\r\nsecond line",
        u"안녕하세요 $1$ &flower& *ring*",
        u"Vie\u0323\u0302t Nam",                     // two marks on one letter
        u"\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD", // Hebrew with points
        u"\u0915\u094D\u0937\u093F",                 // Devanagari conjunct
        u"\U0001F469\u200D\U0001F4BB \U0001F44D\U0001F3FD", // emoji sequences
        u"abc \u202Bעברית\u202C def \u2067\u05D0\u2069 \u200F",
        u"",
    };
    for (const auto& text : texts)
        EXPECT_EQ(displayableText(text), text);
}

TEST(DisplayableText, ChangesOnlyWhatNoOrdinaryTextHolds)
{
    // The longest runs an output may keep: kMaxCombiningMarks marks in a row, and
    // kMaxDirectionDepth openers with as many matching closers.
    const std::u16string eightMarks = repeated(u"\u0301", kMaxCombiningMarks);
    const std::u16string opened = repeated(u"\u202E", kMaxDirectionDepth);
    const std::u16string closed = repeated(u"\u202C", kMaxDirectionDepth);
    // Each case gives the input and the exact output; closers the output adds come at the end,
    // innermost first, and a stray U+202C inside an isolate is dropped, so U+202B U+2066 a U+202C
    // b becomes U+202B U+2066 a b U+2069 U+202C.
    struct Case {
        const char* what;
        std::u16string in, out;
    } cases[] = {
        {"high surrogate alone", u"a\xD83D" u"b", u"a\uFFFDb"},
        {"high surrogate at the end", u"ab\xD83D", u"ab\uFFFD"},
        {"low surrogate alone", u"\xDE00" u"ab", u"\uFFFDab"},
        {"two highs, then a pair", u"\xD83D\xD83D\xDE00", u"\uFFFD\U0001F600"},
        {"a letter and 2,010 accents", u"a" + repeated(u"\u0301", 2010), u"a" + eightMarks},
        {"marks count again after each base", u"a" + repeated(u"\u0301", 9) + u"b" + repeated(u"\u0301", 9),
         u"a" + eightMarks + u"b" + eightMarks},
        {"marks with no base at all", repeated(u"\u0300", 100), repeated(u"\u0300", kMaxCombiningMarks)},
        {"enclosing and spacing marks count too", u"a" + repeated(u"\u20DD\u0903", 10), u"a" + repeated(u"\u20DD\u0903", 4)},
        {"an override never closed", u"\u202Eabc", u"\u202Eabc\u202C"},
        {"an isolate never closed", u"\u2067abc", u"\u2067abc\u2069"},
        {"overrides past the depth", repeated(u"\u202E", 500) + u"x", opened + u"x" + closed},
        {"closers without openers", u"\u202C\u2069abc\u202C", u"abc"},
        {"an isolate's closer closes what it holds", u"\u2066\u202Bab\u2069c", u"\u2066\u202Bab\u2069c"},
        {"an embedding's closer cannot leave an isolate", u"\u202B\u2066a\u202Cb", u"\u202B\u2066ab\u2069\u202C"},
        {"a paragraph ends what is open", u"\u202Ea\r\nb", u"\u202Ea\r\nb"},
        {"an object character", u"a\uFFFCb", u"a\uFFFDb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(displayableText(c.in), c.out);
        EXPECT_EQ(displayableText(c.out), c.out) << "shown text passes unchanged a second time";
    }
}

// Whatever arrives, what is shown has whole characters, short stacks of marks and balanced,
// shallow direction controls; and it never grows by more than the closers it adds.
TEST(DisplayableText, RandomUtf16ComesOutWellFormedAndBounded)
{
    // A fixed seed makes every round the same from run to run, so a failing round number can be
    // replayed.
    std::mt19937 random(43);
    for (int round = 0; round < 200; ++round) {
        std::u16string in;
        for (int i = 0; i < 2010; ++i) {
            // Half of them from the troublesome ranges, so each round meets all of them.
            const uint32_t pick = random();
            static const char16_t hostile[] = {0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0x0301, 0x0489, 0x202A, 0x202B,
                                               0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069, 0xFFFC};
            // An odd pick takes one of the hostile units, an even one its high 16 bits as any code
            // unit at all.
            in.push_back(pick & 1 ? hostile[(pick >> 1) % std::size(hostile)] : static_cast<char16_t>(pick >> 16));
        }
        const std::u16string out = displayableText(in);
        // The output may exceed the input only by closers, at most kMaxDirectionDepth of them.
        ASSERT_LE(out.size(), in.size() + kMaxDirectionDepth);
        int marks = 0;
        std::vector<char16_t> open;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const char16_t u = out[i];
            char32_t c = u;
            // A high surrogate must be followed by a low one; the pair decodes as for D83D DE00:
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (u >= 0xD800 && u <= 0xDBFF) {
                ASSERT_TRUE(i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] <= 0xDFFF) << "round " << round;
                c = 0x10000 + ((u - 0xD800) << 10) + (out[++i] - 0xDC00);
            } else {
                ASSERT_FALSE(u >= 0xDC00 && u <= 0xDFFF) << "round " << round;
            }
            // U+FFFC never survives, as the cases replace it with U+FFFD.
            ASSERT_NE(c, 0xFFFCu);
            const auto category = QChar::category(c);
            const bool mark = category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
                              category == QChar::Mark_Enclosing;
            // Any character that is not a mark resets the run.
            marks = mark ? marks + 1 : 0;
            ASSERT_LE(marks, kMaxCombiningMarks);
            // Each opener pushes the closer that must end it: U+202C for embeddings and overrides,
            // U+2069 for isolates; a line or paragraph break clears all of them.
            if (c == 0x202A || c == 0x202B || c == 0x202D || c == 0x202E)
                open.push_back(0x202C);
            else if (c >= 0x2066 && c <= 0x2068)
                open.push_back(0x2069);
            else if (c == 0x202C || c == 0x2069) {
                // A U+2069 closes every embedding still open inside its isolate, while a U+202C
                // must match the innermost opener exactly.
                while (!open.empty() && open.back() != c && c == 0x2069)
                    open.pop_back();
                ASSERT_FALSE(open.empty()) << "a closer without its opener, round " << round;
                ASSERT_EQ(open.back(), c);
                open.pop_back();
            } else if (c == u'\n' || c == u'\r' || c == 0x2029)
                open.clear();
            ASSERT_LE(open.size(), std::size_t(kMaxDirectionDepth));
        }
        // A round passes only when the stack ends empty and the output is unchanged by a second
        // pass.
        EXPECT_TRUE(open.empty()) << "everything opened is closed, round " << round;
        EXPECT_EQ(displayableText(out), out);
    }
}

TEST(DisplayableText, QStringFormIsTheSame)
{
    // A lone high surrogate, 20 marks and an unclosed override exercise replacing, cutting and
    // closing together through the QString overload.
    const std::u16string in = u"a\xD800" + repeated(u"\u0301", 20) + u"\u202E";
    const QString shown = displayableText(QString::fromStdU16String(in));
    EXPECT_EQ(shown.toStdU16String(), displayableText(in));
}

} // namespace
} // namespace kvo
