/*
 * Finds and creates the saver's per-user state and data folders under the XDG base directories.
 * Files are replaced atomically by writing a private temporary file and renaming it over the
 * target. TraceLogFile opens its file lazily, under its lock, on the first line, and writes the
 * header lines first.
 */
#include "saver_files.h"

#include "trace_log.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vistrelle {
namespace {

QString ensureFolder(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    const QByteArray native = QFile::encodeName(folder);
    if (!QFileInfo(folder).isDir()) {
        // Parent folders are made with default permissions and the saver's own folder with 0700.
        // Success is judged only by whether the folder exists afterwards.
        QDir().mkpath(QFileInfo(folder).path());
        ::mkdir(native.constData(), 0700);
    }
    return QFileInfo(folder).isDir() ? folder : QString();
}

QString xdgFolder(const char* variable, const char* fallback)
{
    QString base = qEnvironmentVariable(variable);
    // An empty or relative XDG variable is ignored. With home /home/u and no XDG_STATE_HOME, the
    // state folder is /home/u/.local/state/vistrelle.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QLatin1String(fallback);
    return base + QLatin1String("/vistrelle");
}

// A new 0600 file beside `path` that no other name points at; -1 when none can be made.
int createTemporary(const QString& path, QByteArray& tempName)
{
    tempName = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkstemp(tempName.data());
    if (fd >= 0)
        ::fchmod(fd, 0600);
    return fd;
}

} // namespace

QString saverStateFolder() { return ensureFolder(xdgFolder("XDG_STATE_HOME", "/.local/state")); }

QString saverDataFolder() { return ensureFolder(xdgFolder("XDG_DATA_HOME", "/.local/share")); }

QString GetAppDataPath(const QString& name)
{
    QString folder = saverDataFolder();
    if (folder.isEmpty()) {
        TraceLog("Unable to create dir: %s", qPrintable(xdgFolder("XDG_DATA_HOME", "/.local/share")));
        // When the data folder cannot be made, files go to the state folder instead.
        folder = saverStateFolder();
    }
    return folder + u'/' + name;
}

int writeFileReplacing(const QString& path, const std::function<int(std::FILE*)>& write)
{
    QByteArray temp;
    const int fd = createTemporary(path, temp);
    if (fd < 0)
        return -1;
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        ::unlink(temp.constData());
        return -1;
    }
    int result = write(f);
    // A write error code is kept, while a flush or sync failure turns a success into -3.
    if (std::fflush(f) != 0 || ::fsync(fd) != 0)
        result = result ? result : -3;
    if (std::fclose(f) != 0 && result == 0)
        result = -3;
    // The target is replaced only after the data is synced, so a reader sees either the old file
    // or the complete new one.
    if (result == 0 && ::rename(temp.constData(), QFile::encodeName(path).constData()) != 0)
        result = -1;
    // On any failure the temporary is removed and the target is left as it was.
    if (result != 0)
        ::unlink(temp.constData());
    return result;
}

TraceLogFile::~TraceLogFile()
{
    if (file_)
        std::fclose(file_);
}

bool TraceLogFile::isOpen() const
{
    std::lock_guard guard(lock_);
    return file_ != nullptr;
}

bool TraceLogFile::openLocked()
{
    if (file_)
        return true;
    QByteArray temp;
    const int fd = createTemporary(path_, temp);
    if (fd < 0)
        return false;
    // The new, empty log takes the name at once (the old one is replaced, as a truncation
    // would); lines then go to the open file.
    if (::rename(temp.constData(), QFile::encodeName(path_).constData()) != 0 || !(file_ = ::fdopen(fd, "w"))) {
        ::close(fd);
        ::unlink(temp.constData());
        return false;
    }
    // The header lines go into the new file before the first traced line.
    if (header_)
        for (const std::string& text : header_())
            writeLocked(text);
    return true;
}

void TraceLogFile::writeLocked(const std::string& text)
{
    std::fputs(text.c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

void TraceLogFile::line(const std::string& text)
{
    std::lock_guard guard(lock_);
    if (!openLocked())
        return;
    writeLocked(text);
}

} // namespace vistrelle
