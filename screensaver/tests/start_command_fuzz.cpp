// The command line a desktop or a screen-saver daemon starts the saver with, and the window id
// in its environment: arguments are the input split at NUL bytes, the last piece standing for
// $XSCREENSAVER_WINDOW. Whatever they hold, the start is one of the four types and only a
// preview carries a window.
#include "start_command.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    QStringList pieces;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= size; ++i)
        if (i == size || data[i] == 0) {
            pieces.push_back(QString::fromUtf8(reinterpret_cast<const char*>(data + begin), qsizetype(i - begin)));
            begin = i + 1;
        }
    const QString window = pieces.takeLast();
    const vistrelle::StartCommand start = vistrelle::readStartArguments(pieces, window);
    if (start.type < vistrelle::kStartRun || start.type > vistrelle::kStartPassword)
        __builtin_trap();
    if (start.hasParent != (start.type == vistrelle::kStartPreview))
        __builtin_trap();
    return 0;
}
