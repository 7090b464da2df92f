#pragma once
// The capture file of the chat window: while capturing, every piece of text shown in the
// display is written at the end of the file as ANSI text, tags as they were typed. Write
// errors are ignored so that a full disk never stops the chat. Owner: the user-interface thread.
#include "text_records.h"

#include <cstdio>
#include <ctime>
#include <string>

namespace kvo::text {

inline constexpr std::size_t kMaxCaptureBytes = 4096;

// "YYYYMMDD_hhmmss.txt" of a local time.
std::string captureFileName(std::time_t when);

class ChatCapture {
public:
    ChatCapture() = default;
    ~ChatCapture() { stop(); }
    ChatCapture(const ChatCapture&) = delete;
    ChatCapture& operator=(const ChatCapture&) = delete;

    // Opens (creates or truncates) the file; capturing stays off when that fails.
    bool start(const std::string& path);
    void stop();
    bool capturing() const { return file_ != nullptr; }
    // The text up to its first zero code unit, at most kMaxCaptureBytes bytes of it.
    void write(std::u16string_view text);

private:
    std::FILE* file_ = nullptr;
};

} // namespace kvo::text
