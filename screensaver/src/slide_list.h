#pragma once
// The lists of the show: the folder scan, the sorted picture and music lists and the choice
// of the next file (in order from the saved position, at random without repeats in a cycle,
// or back through the pictures already shown).
// Owner: one thread at a time. A saver window hands its picture chooser to its loading
// thread for one change and takes it back when the change is done.
#include "mt_random.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

namespace vistrelle {

// File patterns in scan order.
QStringList picturePatterns();
// The music patterns of the kinds switched on, in scan order.
QStringList musicPatterns(bool mid, bool wav, bool mp3, bool wma);

// The full paths of the files in `folders` matching `patterns` (case-insensitive, as the
// desktop's file dialogs match): for each folder and each pattern the folder's own files,
// then each sub-folder in turn when `recursive`. Links to folders are not followed, so a
// loop of links cannot make the scan endless. Each folder is traced through `trace`.
QStringList scanFolders(const QStringList& folders, const QStringList& patterns, bool recursive,
                        const std::function<void(const QString& folder)>& trace = {});

// Sorted ascending without regard to case.
void SortIntoArray(QStringList& list, QStringList& array);

class SlideChooser {
public:
    struct Hooks {
        // A new scan of the folders (an empty result keeps the lists as they are).
        std::function<QStringList()> rescan;
        // The sequential position after each choice, when SaveLastImage is set.
        std::function<void(int index)> saveIndex;
        std::function<void(const QString& line)> trace;
    };

    SlideChooser(RandomSource& random, Hooks hooks) : random_(random), hooks_(std::move(hooks)) {}

    bool rebuildList = false;
    bool saveLastImage = true;
    int index = -1;

    // BuildImageList: the scan replaces both lists unless it found nothing.
    void build();
    void setList(QStringList files);
    // The next (or previous) file; empty when there is nothing to show.
    QString choose(bool random, bool back);

    const QStringList& working() const { return working_; }
    const QStringList& full() const { return full_; }
    const std::deque<QString>& history() const { return history_; }
    const QString& current() const { return current_; }

private:
    void trace(const QString& line) const;
    RandomSource& random_;
    Hooks hooks_;
    QStringList working_, full_;
    std::deque<QString> history_;
    QString current_;
};

class MusicChooser {
public:
    struct Hooks {
        std::function<void(int index)> saveIndex;
        std::function<void(const QString& line)> trace;
    };
    MusicChooser(RandomSource& random, Hooks hooks) : random_(random), hooks_(std::move(hooks)) {}

    bool random = true;
    bool saveLastSound = true;
    int index = -1;

    void setList(QStringList files);
    // PlayMusic: the next file to play; empty when the list is empty.
    QString next();
    const QStringList& working() const { return working_; }
    qsizetype size() const { return full_.size(); }

private:
    void trace(const QString& line) const;
    RandomSource& random_;
    Hooks hooks_;
    QStringList working_, full_;
};

} // namespace vistrelle
