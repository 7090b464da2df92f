#pragma once
// The music of a slide show: the files of the music folders played one after another, in
// order or at random. A player (MusicBackend) plays one file and says when it has ended or
// failed; SaverMusic moves on to the next file then, and when the window's timer finds the
// player idle. MIDI files go through the MIDI player's sequencer, everything else through
// QtMultimedia.
// Owner: the GUI thread (the main saver window's). Backends report on the GUI thread.
#include "slide_list.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace vistrelle {

class MusicBackend {
public:
    virtual ~MusicBackend() = default;
    virtual void play(const QString& path) = 0;
    // Playing or about to play (2 and 3 of a media player's states).
    virtual bool isPlaying() const = 0;
    virtual void stop() = 0;

    std::function<void()> ended;                           // the file has played out
    std::function<void(int code, const QString& text)> failed;
};

// The product's player: the sequencer for .mid, .midi and .rmi, QtMultimedia for the rest.
std::unique_ptr<MusicBackend> makeMusicBackend();

class SaverMusic : public QObject {
public:
    SaverMusic(MusicChooser& chooser, std::unique_ptr<MusicBackend> backend);
    ~SaverMusic() override;

    // PlayMusicMP: the next file.
    void playNext();
    // The music check of each timer tick.
    void check();
    void stop();
    MusicBackend* backend() const { return backend_.get(); }

private:
    MusicChooser& chooser_;
    std::unique_ptr<MusicBackend> backend_;
    qsizetype failures_ = 0;  // in a row, since a file last played out
};

} // namespace vistrelle
