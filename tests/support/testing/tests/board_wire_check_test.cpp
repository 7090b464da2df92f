// The check of a received board message against the protocol's table: messages laid out byte by
// byte here (not with the kit's builders), each good one passing and each bad one named for
// what is wrong with it.
#include "kvo/testing/board_wire_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kvo::test::board {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends v as four bytes, lowest first, through uint32_t so a negative value keeps its
// two's-complement bits: -1 becomes FF FF FF FF, and 0x01020304 becomes 04 03 02 01.
void i32(Bytes& b, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
// Appends the low 16 bits of v, low byte first; -5 becomes FB FF.
void i16(Bytes& b, int v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(unsigned(v) >> 8));
}

// A 20-byte head of five little-endian words in the order magic, type, page, length, extra, so
// every head-plus-payload case is 20 bytes longer than its length field.
Bytes head(int32_t magic, int32_t type, int32_t page, int32_t length, int32_t extra)
{
    Bytes b;
    for (int32_t v : {magic, type, page, length, extra})
        i32(b, v);
    return b;
}

// Takes a by value so that chains such as head(...) + payload + zeros(...) build one new vector
// left to right.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes zeros(std::size_t n) { return Bytes(n, 0); }

// The first bytes of a record of that kind and id, zero-padded to n.
Bytes record(int kind, uint32_t id, std::size_t n)
{
    Bytes r(n, 0);
    r[0] = uint8_t(kind);
    for (int i = 0; i < 4; ++i)
        r[4 + std::size_t(i)] = uint8_t(id >> (8 * i));
    return r;
}

// The point count goes little-endian into bytes 24 and 25, so n must be at least 26.
Bytes stroke(int points, std::size_t n)
{
    Bytes r = record(kPen, 7, n);
    r[24] = uint8_t(points);
    r[25] = uint8_t(points >> 8);
    return r;
}

// The name is copied from byte 20 unterminated, so n must be at least 20 plus its size: "12.bmp"
// ends at byte 26 of 28.
Bytes picture(const std::string& name, std::size_t n)
{
    Bytes r = record(kPicture, 9, n);
    std::copy(name.begin(), name.end(), r.begin() + 20);
    return r;
}

// 20 head bytes and a 34-byte record make 54, the count the "bundle's byte count" case expects
// against its head's 60.
Bytes rectangleMessage(int page, int extra) { return head(99, 0, page, 34, extra) + record(kRectangle, 5, 34); }

// A bundle head carries the body's byte count in its first word, where a single message has its
// magic; two rectangle messages give 108 there.
Bytes bundleOf(std::initializer_list<Bytes> messages)
{
    Bytes body;
    for (const Bytes& m : messages)
        body = body + m;
    return head(int32_t(body.size()), 44, 0, 0, 0) + body;
}

// length must be at least the text's size, or the unsigned padding count wraps; with "Agenda" and
// 24 the text is followed by 18 zeros.
Bytes title(const std::string& text, int length)
{
    Bytes b = head(99, 13, 0, length, 0) + Bytes(text.begin(), text.end());
    return b + zeros(std::size_t(length) - text.size());
}

// Whatever count says, exactly two ids (100 and 101) follow it, so the payload is 12 bytes and
// length 28 leaves 16 zero bytes of padding.
Bytes deleteIds(int32_t count, int length)
{
    Bytes payload;
    i32(payload, count);
    for (int i = 0; i < 2; ++i)
        i32(payload, 100 + i);
    return head(99, 2, 0, length, 0) + payload + zeros(std::size_t(length) - payload.size());
}

// Four 16-bit values and one 32-bit value make a 12-byte payload, padded with 16 zeros to the 28
// the head gives.
Bytes moveOne()
{
    Bytes payload;
    i16(payload, 5);
    i16(payload, -5);
    i16(payload, 1);
    i16(payload, 0);
    i32(payload, 100);
    return head(99, 1, 0, 28, 0) + payload + zeros(28 - payload.size());
}

// Each rectangle message is 54 bytes: 73 give a 3942-byte body (3962 with the head), 76 give 4104
// (4124 with the head), the size the "bundle of 4,124 bytes" case expects.
Bytes manyRectangles(int count)
{
    Bytes body;
    for (int i = 0; i < count; ++i)
        body = body + head(99, 0, 0, 34, 0) + record(kRectangle, uint32_t(i), 34);
    return head(int32_t(body.size()), 44, 0, 0, 0) + body;
}

// n must not exceed b's size.
Bytes firstBytes(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + std::ptrdiff_t(n)); }

struct Case {
    const char* name;
    Bytes message;
    // Words of the one violation expected; empty for a good message.
    std::string violation;
};

// Good messages come first, each with an empty violation; every bad one after them is expected to
// give exactly one violation containing its phrase.
std::vector<Case> cases()
{
    return {
        {"appended rectangle", rectangleMessage(1, -1), ""},
        {"rectangle at a position", rectangleMessage(4, 3), ""},
        {"stroke of three points", head(99, 0, 0, 38, -1) + stroke(3, 38), ""},
        {"text", head(99, 0, 0, 346, -1) + record(kText, 3, 346), ""},
        {"picture", head(99, 0, 0, 28, -1) + picture("12.bmp", 28), ""},
        {"clear page", head(99, 8, 2, 18, 0) + zeros(18), ""},
        {"append page", head(99, 10, 4, 18, 0) + zeros(18), ""},
        {"page title", title("Agenda", 24), ""},
        {"empty title", title("", 18), ""},
        {"delete two", deleteIds(2, 28), ""},
        {"move one", moveOne(), ""},
        {"request page information", head(99, 17, 0, 18, 0) + zeros(18), ""},
        {"bundle of two rectangles", bundleOf({rectangleMessage(0, 0), rectangleMessage(3, 0)}), ""},
        {"bundle's picture", bundleOf({head(99, 0, 1, 32, 0) + picture("12.bmp", 32)}), ""},
        {"bundle of 73 rectangles", manyRectangles(73), ""},

        {"twelve bytes", zeros(12), "shorter than a head"},
        {"a word type", head(99, 18, 0, 18, 0) + zeros(18), "type 18 is no board message"},
        {"type 5", head(99, 5, 0, 18, 0) + zeros(18), "type 5 is no board message"},
        {"a mark in a page operation", head(99, 8, 0, 18, 0x57425250) + zeros(18), "extra 1463964240 in type 8"},
        {"magic", head(98, 8, 0, 18, 0) + zeros(18), "magic 98"},
        {"rectangle one byte long", head(99, 0, 0, 35, -1) + record(kRectangle, 5, 35), "length 35 for kind 6"},
        {"stroke with its bundle length short", head(99, 0, 0, 34, -1) + stroke(3, 34), "length 34 for kind 2"},
        {"single picture with the bundle's length", head(99, 0, 0, 32, -1) + picture("12.bmp", 32),
         "length 32 for kind 10"},
        {"kind 11", head(99, 0, 0, 34, -1) + record(11, 5, 34), "kind 11 is not sent"},
        {"position past a page", rectangleMessage(0, 512), "position 512"},
        {"page past the board", head(99, 8, 5, 18, 0) + zeros(18), "page 5 outside"},
        {"clear page with a payload", head(99, 8, 0, 22, 0) + zeros(22), "length 22, the table gives 18"},
        {"padding not zero", head(99, 9, 0, 18, 0) + zeros(17) + Bytes{1}, "byte 17 after the payload"},
        {"title without its 18", title("Agenda", 6), "length 6, the table gives 24"},
        {"delete of 1024", deleteIds(1024, 28), "count 1024"},
        {"head's length against the bytes", head(99, 8, 0, 18, 0) + zeros(30), "length 18 for 30 bytes"},
        {"single message of 4,098 bytes", head(99, 0, 0, 4078, -1) + stroke(1013, 4078), "single message of 4098"},
        {"page operation in a bundle", bundleOf({head(99, 8, 0, 18, 0) + zeros(18)}), "type 8 in a bundle"},
        {"word type in a bundle", bundleOf({head(99, 18, 0, 18, 0) + zeros(18)}), "type 18 in a bundle"},
        {"position in a bundle", bundleOf({rectangleMessage(0, -1)}), "extra -1 in a bundle's object message"},
        {"mark in a bundle head", head(54, 44, 0, 0, 0x57425250) + rectangleMessage(0, 0), "bundle head {0, 0, 1463964240}"},
        {"bundle's byte count", head(60, 44, 0, 0, 0) + rectangleMessage(0, 0), "byte count 60 for 54"},
        {"bundle's single stroke length", bundleOf({head(99, 0, 0, 30, 0) + stroke(3, 30)}), "length 30 for kind 2"},
        {"bundle of 4,124 bytes", manyRectangles(76), "bundle of 4124 bytes"},
        {"bundle cut inside a message", head(40, 44, 0, 0, 0) + firstBytes(rectangleMessage(0, 0), 40),
         "runs past the bundle"},
    };
}

TEST(BoardWireCheck, GoodMessagesPassAndEachBadOneIsNamed)
{
    for (const Case& c : cases()) {
        // Each violation is wrapped in brackets so a failure shows everything that was reported
        // for the case.
        const std::vector<std::string> found = boardWireViolations(c.message);
        std::string all;
        for (const std::string& v : found)
            all += "[" + v + "] ";
        if (c.violation.empty()) {
            EXPECT_TRUE(found.empty()) << c.name << ": " << all;
        } else {
            // ASSERT returns from the whole test, so the first case with the wrong number of
            // violations stops the cases after it, and found[0] is never read from an empty list.
            ASSERT_EQ(found.size(), 1u) << c.name << ": " << all;
            // A substring match, so the expected words need only be part of the reported text.
            EXPECT_NE(found[0].find(c.violation), std::string::npos) << c.name << ": " << all;
        }
    }
}

} // namespace
} // namespace kvo::test::board
