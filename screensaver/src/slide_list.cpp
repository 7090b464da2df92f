/*
 * Builds the picture and music lists and picks the next file from them. scanFolders walks each
 * folder once per pattern, and SortIntoArray then sorts the result by path without regard to case.
 * Each chooser has a working list and a full list. Random picks remove files from the working list
 * and refill it from the full list, so a random cycle shows every file once before any repeats.
 * SlideChooser also keeps a history of shown pictures for going back, and a sequential index that
 * wraps at both ends.
 */
#include "slide_list.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace vistrelle {

QStringList picturePatterns() { return {"*.jpg", "*.jpeg", "*.gif", "*.bmp", "*.png"}; }

// With no kinds switched on, the list is empty and a scan finds nothing.
QStringList musicPatterns(bool mid, bool wav, bool mp3, bool wma)
{
    QStringList patterns;
    if (mid)
        patterns << "*.mid" << "*.rmi" << "*.midi";
    if (wav)
        patterns << "*.wav" << "*.snd" << "*.au" << "*.aif" << "*.aifc" << "*.aiff";
    if (mp3)
        patterns << "*.mp3" << "*.m3u" << "*.mp2";
    if (wma)
        patterns << "*.wma" << "*.wm" << "*.asf";
    return patterns;
}

namespace {

void scanPattern(const QString& folder, const QString& pattern, bool recursive, QStringList& out)
{
    QDir dir(folder);
    // Matching files, hidden ones included, come in name order without regard to case.
    const QFileInfoList files =
        dir.entryInfoList({pattern}, QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& f : files)
        out.push_back(f.absoluteFilePath());
    if (!recursive)
        return;
    // Sub-folders are listed with hidden ones included but without '.', '..' and links. Each is
    // scanned with the same pattern, so a tree is walked once per pattern.
    const QFileInfoList subs = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                                                 QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& sub : subs)
        scanPattern(sub.absoluteFilePath(), pattern, recursive, out);
}

} // namespace

// Duplicates are kept, so a folder listed twice gives its files twice.
QStringList scanFolders(const QStringList& folders, const QStringList& patterns, bool recursive,
                        const std::function<void(const QString&)>& trace)
{
    QStringList found;
    for (const QString& folder : folders) {
        if (trace)
            trace(folder);
        for (const QString& pattern : patterns)
            scanPattern(folder, pattern, recursive, found);
    }
    return found;
}

void SortIntoArray(QStringList& list, QStringList& array)
{
    // The list is moved into the array and left empty. std::sort is not stable, so paths that
    // differ only in case end up in no fixed order.
    array = std::move(list);
    list.clear();
    std::sort(array.begin(), array.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
}

void SlideChooser::trace(const QString& line) const
{
    if (hooks_.trace)
        hooks_.trace(line);
}

void SlideChooser::setList(QStringList files)
{
    // The new scan replaces both lists, but history_, current_ and index stay as they are. The
    // sequential index may therefore name a different file afterwards.
    if (files.isEmpty())
        return;
    SortIntoArray(files, working_);
    full_ = working_;
    trace(QString("         Image Files Count=%1").arg(working_.size()));
}

void SlideChooser::build()
{
    trace("BuildImageList");
    if (hooks_.rescan)
        setList(hooks_.rescan());
}

QString SlideChooser::choose(bool random, bool back)
{
    if (working_.isEmpty()) {
        trace("ChooseBitmap: File List Empty !");
        return {};
    }
    if (random) {
        // Going back at random pops the history. An empty history gives an empty path, and
        // LoadNewBitmap then returns without a picture.
        if (back) {
            if (history_.empty())
                return {};
            current_ = history_.back();
            history_.pop_back();
            trace("ChooseBitmap: Random, Back Image " + current_);
            return current_;
        }
        // The previous picture is added to the history, which is capped at the full list's size by
        // dropping the oldest entry.
        if (!current_.isEmpty()) {
            history_.push_back(current_);
            if (history_.size() > std::size_t(full_.size()))
                history_.pop_front();
        }
        // The last file of a cycle is shown, and the working list is refilled or rescanned so the
        // next pick starts a new cycle. With 3 files, the first two picks remove two files, and
        // the third pick refills the list.
        if (working_.size() == 1) {
            current_ = working_.front();
            if (rebuildList)
                build();
            else
                working_ = full_;
            trace("ChooseBitmap: Random, Last Image");
        } else {
            const uint32_t size = uint32_t(working_.size());
            const uint32_t i = random_.next(size);
            current_ = working_[i];
            trace(QString("ChooseBitmap: GetRandom(%1)= %2").arg(size).arg(i));
            // Removing the chosen file keeps it from repeating within the cycle.
            working_.removeAt(i);
        }
        return current_;
    }
    const int size = int(working_.size());
    if (back) {
        // Back wraps from before 0 to the last file. With 5 files and index 0, back gives index 4.
        --index;
        if (index < 0 || index >= size)
            index = size - 1;
        current_ = working_[index];
        trace(QString("ChooseBitmap: Back Index=%1").arg(index));
    } else {
        // Forward wraps past the end to 0, so with 5 files index 4 gives 0. The start value -1
        // also gives 0.
        ++index;
        if (index < 0 || index >= size) {
            index = 0;
            current_ = working_[0];
            // The rescan runs after current_ is taken from the old list.
            if (rebuildList)
                build();
        } else {
            current_ = working_[index];
        }
        trace(QString("ChooseBitmap: Index=%1").arg(index));
    }
    // The index is saved only by sequential choices, never by random ones.
    if (saveLastImage && hooks_.saveIndex)
        hooks_.saveIndex(index);
    return current_;
}

void MusicChooser::trace(const QString& line) const
{
    if (hooks_.trace)
        hooks_.trace(line);
}

void MusicChooser::setList(QStringList files)
{
    if (files.isEmpty())
        return;
    SortIntoArray(files, working_);
    full_ = working_;
}

QString MusicChooser::next()
{
    if (working_.isEmpty()) {
        trace("PlayMusic: File List Empty !");
        return {};
    }
    if (random) {
        // Like the picture chooser, the last file of a cycle refills the list, but no history is
        // kept.
        if (working_.size() == 1) {
            QString path = working_.front();
            working_ = full_;
            trace("PlayMusic: Random, Last Image");
            return path;
        }
        const uint32_t size = uint32_t(working_.size());
        const uint32_t i = random_.next(size);
        QString path = working_[i];
        trace(QString("PlayMusic: GetRandom(%1)= %2").arg(size).arg(i));
        working_.removeAt(i);
        return path;
    }
    ++index;
    // The trace shows the index before it wraps, so with 5 files it can show 5 while file 0 is
    // played.
    trace(QString("PlayMusic: Index=%1").arg(index));
    if (index < 0 || index >= working_.size())
        index = 0;
    if (saveLastSound && hooks_.saveIndex)
        hooks_.saveIndex(index);
    return working_[index];
}

} // namespace vistrelle
