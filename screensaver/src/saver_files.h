#pragma once
// Where the saver keeps its files, and how it writes them. The trace log lives in the XDG
// state folder ($XDG_STATE_HOME/vistrelle, ~/.local/state/vistrelle), the wallpaper picture in
// the XDG data folder ($XDG_DATA_HOME/vistrelle). Files are made 0600 in a temporary file of
// their folder and renamed over the final name, so a link planted at that name is replaced,
// never followed. Callable from any thread.
#include <QString>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vistrelle {

// The folders, created 0700 when missing; empty when they cannot be made.
QString saverStateFolder();
QString saverDataFolder();
// A file of the data folder (the state folder when the data folder cannot be made, traced as
// "Unable to create dir: %s").
QString GetAppDataPath(const QString& name);

// Writes a whole file through `write` (true when it wrote everything) into a temporary file
// and renames it over `path`. 0 done; -1 the file cannot be created; -3 the write failed.
int writeFileReplacing(const QString& path, const std::function<int(std::FILE*)>& write);

// The trace log, Vistrelle.log: opened on first use (its header written then); a failed open
// drops the line and the next line tries again. Lines from any thread.
class TraceLogFile {
public:
    // The header's lines, asked for each time the log is opened.
    using Header = std::function<std::vector<std::string>()>;
    TraceLogFile(QString path, Header header) : path_(std::move(path)), header_(std::move(header)) {}
    ~TraceLogFile();
    // Written and flushed at once.
    void line(const std::string& text);
    bool isOpen() const;
    const QString& path() const { return path_; }

private:
    bool openLocked();
    void writeLocked(const std::string& text);
    QString path_;
    Header header_;
    mutable std::mutex lock_;
    std::FILE* file_ = nullptr;
};

} // namespace vistrelle
