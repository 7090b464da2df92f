#pragma once
// The text fields of the directory server's last reply. A payload is a run of fields, each
// followed by FIELD_SEP (0x02), the last by FIELD_END (0x03); numbers travel as decimal text.
// The community library and the accessories library each keep one list and one reply buffer
// of their own.
#include "kvo/server_frame.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class CReplyFieldList {
public:
    // Starts with one empty field, as after every parse.
    CReplyFieldList();

    // Rebuilds the list from the frame's payload: its `length` bytes (at most 4096) up to the
    // first FIELD_END; zero bytes are skipped. A payload without FIELD_END simply ends with its
    // last field.
    void Parse(const ServerFrame& frame);
    // Back to one empty field.
    void Reset();

    std::size_t Count() const { return fields_.size(); }
    const std::vector<std::string>& Fields() const { return fields_; }
    // Field i, or an empty text past the end.
    std::string_view Field(std::size_t i) const;
    // Field i read as a decimal number: leading blanks, an optional sign and the digits up to
    // the first other character; 0 when it does not start with a number or is missing, and
    // clamped to the int range.
    int Number(std::size_t i) const;
    // The same reading without the int clamp (it saturates far beyond it), so that a caller
    // can bound a number the server sent before narrowing it. A fraction after the digits is
    // cut off, which is truncation towards zero.
    long long WideNumber(std::size_t i) const;
    // The texts of all fields joined; with braced, only what stands between the first "{" and
    // the next "}" (a second "{" starts collecting again without clearing), or, when that is
    // empty, between the first "(" and the next ")". The server puts its reasons there.
    std::string ExtractBracedText(bool braced) const;

    // Reads a decimal number from a text as Number and WideNumber do.
    static int ReadNumber(std::string_view text);
    static long long ReadWideNumber(std::string_view text);

private:
    std::vector<std::string> fields_;
};
