/*
 * Records the chat display's text in a file. captureFileName names the file by local time. start
 * opens the file and closes any capture already open, and write converts each piece to ANSI,
 * bounds its length, appends it and flushes it.
 */
#include "chat_capture.h"

#include "kvo/text_codec.h"
#include "text_convert.h"

namespace kvo::text {

std::string captureFileName(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    char name[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
    std::snprintf(name, sizeof(name), "%04d%02d%02d_%02d%02d%02d.txt", local.tm_year + 1900, local.tm_mon + 1,
        local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return name;
}

bool ChatCapture::start(const std::string& path)
{
    // Opening before stop means a failed open leaves the earlier capture running.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    stop();
    file_ = file;
    return true;
}

void ChatCapture::stop()
{
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

void ChatCapture::write(std::u16string_view text)
{
    if (!file_)
        return;
    // When there is no zero, find gives npos and substr keeps the whole view.
    const std::size_t zero = text.find(u'\0');
    const std::string ansi = utf16ToAnsi(text.substr(0, zero));
    // Never splits a double-byte character at the limit.
    char bounded[kMaxCaptureBytes + 1];
    const std::size_t n = copyAnsiBounded(bounded, sizeof(bounded), ansi);
    std::fwrite(bounded, 1, n, file_);
    // The flush keeps the file complete up to the last piece even if the program ends without
    // stop.
    std::fflush(file_);
}

} // namespace kvo::text
