#include "saver_music.h"

#include "trace_log.h"

#include <QAudioOutput>
#include <QFile>
#include <QMediaPlayer>
#include <QUrl>

#ifdef VISTRELLE_WITH_MIDI
#include "kvo/midi_out.h"
#include "kvo/sequencer/sequencer.h"
#endif

namespace vistrelle {
namespace {

class MediaBackend : public MusicBackend {
public:
    MediaBackend()
    {
        player_.setAudioOutput(&output_);
        QObject::connect(&player_, &QMediaPlayer::mediaStatusChanged, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia && ended)
                ended();
        });
        QObject::connect(&player_, &QMediaPlayer::errorOccurred, [this](QMediaPlayer::Error error, const QString& text) {
            if (failed)
                failed(int(error), text);
        });
    }
    void play(const QString& path) override
    {
        player_.setSource(QUrl::fromLocalFile(path));
        player_.play();
    }
    bool isPlaying() const override
    {
        return player_.playbackState() == QMediaPlayer::PlayingState || player_.mediaStatus() == QMediaPlayer::LoadingMedia;
    }
    void stop() override { player_.stop(); }

private:
    QAudioOutput output_;
    QMediaPlayer player_;
};

#ifdef VISTRELLE_WITH_MIDI
class MidiBackend : public QObject, public MusicBackend {
public:
    MidiBackend()
    {
        kvo::midi::SequencerDevices devices;
        devices.openOut = [](std::string* error) { return kvo::openMidiOut(kvo::midiOutSetting(""), error); };
        // The sequencer tells of the end on its player thread; the notice is posted to the GUI
        // thread. The sequencer (and its thread) ends before this object does, and a posted
        // notice dies with the object.
        sequencer_ = std::make_unique<kvo::midi::Sequencer>(
            [this](uintptr_t) { QMetaObject::invokeMethod(this, [this] { onSongEnded(); }, Qt::QueuedConnection); },
            devices);
    }
    void play(const QString& path) override
    {
        sequencer_->seqStop();
        int r = sequencer_->AttemptFileOpen(QFile::encodeName(path).toStdString());
        if (r == 0)
            r = sequencer_->seqPlayAll();
        if (r != 0 && failed)
            failed(r, QStringLiteral("MIDI file cannot be played"));
    }
    bool isPlaying() const override { return sequencer_->state() == kvo::midi::SEQ_S_PLAYING; }
    void stop() override { sequencer_->seqStop(); }

private:
    void onSongEnded()
    {
        // A notice of a song that was stopped for the next one may arrive after it started.
        if (!isPlaying() && ended)
            ended();
    }
    std::unique_ptr<kvo::midi::Sequencer> sequencer_;
};
#endif

bool isMidiFile(const QString& path)
{
    const QString ext = path.mid(path.lastIndexOf(u'.') + 1).toLower();
    return ext == QLatin1String("mid") || ext == QLatin1String("midi") || ext == QLatin1String("rmi");
}

// One player per kind, made when first needed; the one that played last answers.
class RoutingBackend : public MusicBackend {
public:
    void play(const QString& path) override
    {
        MusicBackend* next = nullptr;
#ifdef VISTRELLE_WITH_MIDI
        if (isMidiFile(path))
            next = get(midi_);
#endif
        if (!next)
            next = get(media_);
        if (current_ && current_ != next)
            current_->stop();
        current_ = next;
        current_->play(path);
    }
    bool isPlaying() const override { return current_ && current_->isPlaying(); }
    void stop() override
    {
        if (current_)
            current_->stop();
    }

private:
    template <typename T>
    MusicBackend* get(std::unique_ptr<T>& slot)
    {
        if (!slot) {
            slot = std::make_unique<T>();
            slot->ended = [this, p = slot.get()] {
                if (p == current_ && ended)
                    ended();
            };
            slot->failed = [this, p = slot.get()](int code, const QString& text) {
                if (p == current_ && failed)
                    failed(code, text);
            };
        }
        return slot.get();
    }
    MusicBackend* current_ = nullptr;
    std::unique_ptr<MediaBackend> media_;
#ifdef VISTRELLE_WITH_MIDI
    std::unique_ptr<MidiBackend> midi_;
#endif
};

} // namespace

std::unique_ptr<MusicBackend> makeMusicBackend() { return std::make_unique<RoutingBackend>(); }

SaverMusic::SaverMusic(MusicChooser& chooser, std::unique_ptr<MusicBackend> backend)
    : chooser_(chooser), backend_(std::move(backend))
{
    backend_->ended = [this] {
        failures_ = 0;
        playNext();
    };
    backend_->failed = [this](int code, const QString& text) {
        TraceLog("Media Player Error: %x - %s", unsigned(code), qPrintable(text));
        // When every file has failed in a row (no sound device, no decoder), moving on at once
        // would spin through the list for ever; the timer's check tries again at the next tick.
        if (++failures_ >= chooser_.size())
            return;
        // The next song is started from the event loop, not from inside the player's report.
        QMetaObject::invokeMethod(this, [this] { playNext(); }, Qt::QueuedConnection);
    };
}

SaverMusic::~SaverMusic() { stop(); }

void SaverMusic::playNext()
{
    const QString path = chooser_.next();
    if (path.isEmpty())
        return;
    TraceLog("PlayMusicMP: Playing file %s", qPrintable(path));
    backend_->play(path);
}

void SaverMusic::check()
{
    if (chooser_.working().isEmpty() || backend_->isPlaying())
        return;
    TraceLog("Music Not Playing: State=%d, now playing again", 0);
    playNext();
}

void SaverMusic::stop() { backend_->stop(); }

} // namespace vistrelle
