/*
 * Classifies a start of the saver. readStartArguments tries the daemon forms in a fixed order:
 * -window-id first, then $XSCREENSAVER_WINDOW, then -root. Only when none applies does it join the
 * arguments with spaces and hand them to readStartType, which reads the Windows-style letter. The
 * handle after P comes from leadingNumber, and daemon ids come from parseWindowId.
 */
#include "start_command.h"

namespace vistrelle {
namespace {

// Blanks skipped, an optional sign, digits up to the first non-digit; 0 without digits. A
// handle beyond 64 bits keeps its low bits rather than overflowing.
uint64_t leadingNumber(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = value * 10 + uint64_t(text[i].unicode() - u'0');
    // A minus sign negates modulo 2^64, so "-5" gives 2^64 - 5, while " 42abc" gives 42.
    return negative ? uint64_t(0) - value : value;
}

bool parseWindowId(const QString& text, uint64_t& id)
{
    bool ok = false;
    const QString t = text.trimmed();
    // A leading 0x in either case selects base 16 on the rest: "0x1A" gives 26, "26" gives 26, and
    // "abc" fails.
    const uint64_t value = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toULongLong(&ok, 16)
                                                                                  : t.toULongLong(&ok, 10);
    // A failed read leaves id at 0, and a read 0 also counts as failure, so a true result always
    // means a nonzero handle.
    id = ok ? value : 0;
    return ok && id != 0;
}

} // namespace

StartCommand readStartType(const QString& commandLine)
{
    StartCommand start;
    QString line = commandLine;
    if (line.isEmpty())
        return start;
    if (line[0] == u'/' || line[0] == u'-')
        line.remove(0, 1);
    if (line.isEmpty())
        return start;
    // Upper-casing makes "/s" and "/S" alike; C and any other letter fall to configure.
    switch (line[0].toUpper().unicode()) {
    case u'A':
        start.type = kStartPassword;
        break;
    case u'S':
        start.type = kStartRun;
        break;
    case u'P':
        start.type = kStartPreview;
        // For "/p 12345" the rest after the letter is " 12345", trimmed to "12345", which gives
        // parent 12345.
        start.parent = leadingNumber(line.mid(1).trimmed());
        start.hasParent = true;
        break;
    default:
        start.type = kStartConfigure;
    }
    return start;
}

StartCommand readStartArguments(const QStringList& arguments, const QString& xscreensaverWindow)
{
    // -window-id wins wherever it appears, even after -root.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("-window-id") || a == QLatin1String("--window-id")) {
            // A missing or unreadable id names no window: the start then makes no window and
            // ends, rather than opening the configuration sheet under a daemon.
            StartCommand start;
            start.type = kStartPreview;
            start.hasParent = true;
            if (i + 1 < arguments.size())
                parseWindowId(arguments[i + 1], start.parent);
            return start;
        }
    }
    uint64_t id = 0;
    if (!xscreensaverWindow.isEmpty() && parseWindowId(xscreensaverWindow, id)) {
        StartCommand start;
        start.type = kStartPreview;
        start.parent = id;
        start.hasParent = true;
        return start;
    }
    if (arguments.contains(QLatin1String("-root")) || arguments.contains(QLatin1String("--root"))) {
        StartCommand start;
        start.type = kStartRun;
        return start;
    }
    // The arguments ["/p", "123"] become "/p 123", the same line a single-string start would give.
    return readStartType(arguments.join(u' '));
}

} // namespace vistrelle
