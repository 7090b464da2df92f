/*
 * Checks readStartArguments against a table of command lines and $XSCREENSAVER_WINDOW values, each
 * with the expected start type and parent window. Cases cover the desktop's letters with '/', '-'
 * or no prefix in either case, a preview number read from the start of the following text, and the
 * -window-id and -root forms; an explicit -window-id wins over the environment value.
 */
#include "start_command.h"

#include <gtest/gtest.h>

using namespace vistrelle;

namespace {

// parent is expected to be 0 whenever hasParent is false.
struct Case {
    QStringList arguments;
    const char* xscreensaverWindow;
    int type;
    bool hasParent;
    uint64_t parent;
};

const Case cases[] = {
    // The desktop's letters, with '/', '-' or nothing before them, in either case.
    {{"/s"}, "", kStartRun, false, 0},
    {{"-S"}, "", kStartRun, false, 0},
    {{"s"}, "", kStartRun, false, 0},
    {{"S"}, "", kStartRun, false, 0},
    {{"/c:1234"}, "", kStartConfigure, false, 0},
    {{}, "", kStartConfigure, false, 0},
    {{"/x"}, "", kStartConfigure, false, 0},
    {{"/"}, "", kStartConfigure, false, 0},
    {{"/a"}, "", kStartPassword, false, 0},
    {{"-A", "99"}, "", kStartPassword, false, 0},
    // P takes the number the rest of the line begins with.
    {{"/p", "1234"}, "", kStartPreview, true, 1234},
    {{"/p1234"}, "", kStartPreview, true, 1234},
    {{"/P", "  +77abc"}, "", kStartPreview, true, 77},
    {{"/p", "abc"}, "", kStartPreview, true, 0},
    {{"/p"}, "", kStartPreview, true, 0},
    // The Linux daemons' ways.
    {{"-window-id", "0x2a00007"}, "", kStartPreview, true, 0x2a00007},
    {{"-window-id", "4242"}, "", kStartPreview, true, 4242},
    {{"--window-id", "12"}, "", kStartPreview, true, 12},
    {{"-window-id", "junk"}, "", kStartPreview, true, 0},
    {{"-window-id"}, "", kStartPreview, true, 0},
    {{"-root"}, "", kStartRun, false, 0},
    {{"-root"}, "0x1600003", kStartPreview, true, 0x1600003},
    {{}, "31", kStartPreview, true, 31},
    {{"/c"}, "not a window", kStartConfigure, false, 0},
    {{"-window-id", "5"}, "0x99", kStartPreview, true, 5},
};

} // namespace

TEST(StartCommand, EveryCommandLineHasItsStartType)
{
    for (const Case& c : cases) {
        // All cases share one test, so each failure is labelled with its arguments and window
        // value.
        SCOPED_TRACE(qPrintable(c.arguments.join(' ') + " XSCREENSAVER_WINDOW=" + c.xscreensaverWindow));
        const StartCommand start = readStartArguments(c.arguments, QString::fromLatin1(c.xscreensaverWindow));
        EXPECT_EQ(start.type, c.type);
        EXPECT_EQ(start.hasParent, c.hasParent);
        EXPECT_EQ(start.parent, c.parent);
    }
}
