/*
 * Runs one window of the slide show. A repeating timer calls tick: the first call reads the
 * settings, scans the picture and music folders and starts the music, and every call asks for the
 * next picture unless the show is paused. ShowNextImage hands the picture chooser to a loading
 * thread. A queued call then brings finishChange back onto the GUI thread, where it saves the
 * sequential index, keeps the new picture and either plays a transition or draws the picture at
 * once. finishShow paints the picture and its caption into screen_, and paintEvent copies screen_
 * to the window. inChange_ allows one change at a time, and input_ turns input into actions that
 * close every window through the host or broadcast pause, next or back.
 */
#include "saver_window.h"

#include "slide_show.h"
#include "trace_log.h"
#include "transition_plan.h"
#include "wallpaper.h"

#include <QCloseEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

namespace vistrelle {

// The result of one change. Both the loading thread's lambda and the queued finishChange call hold
// it through a shared_ptr, so it lives until whichever of them ends last.
struct SaverWindow::Change {
    CBitmapEx display;
};

// The random source is the one in the options, or saverRandom() when that is null, and both
// choosers share it. The picture chooser stores its index in the atomic savedIndex_ because it
// runs on the loading thread. The music chooser writes LastSoundIndex to the store at once.
SaverWindow::SaverWindow(SaverHost& host, SaverWindowOptions options, QWidget* parent)
    : QWidget(parent),
      host_(host),
      options_(std::move(options)),
      random_(options_.random ? *options_.random : saverRandom()),
      gate_(options_.ticks),
      chooser_(random_, {[this] {
                             // The rescan reads folders_ and settings_.recursive each time build
                             // runs, so it scans what ScrInit loaded and traces each folder.
                             return scanFolders(folders_, picturePatterns(), settings_.recursive != 0, [](const QString& f) {
                                 TraceLog("         ImgPath=%s", qPrintable(f));
                             });
                         },
                         [this](int index) { savedIndex_.store(index); },
                         [](const QString& line) { TraceLog("%s", qPrintable(line)); }}),
      musicChooser_(random_, {[this](int index) {
                                  // When openSettings gives no store, the index is not written.
                                  if (auto store = options_.openSettings())
                                      writeSettingInt(*store, "LastSoundIndex", index);
                              },
                              [](const QString& line) { TraceLog("%s", qPrintable(line)); }})
{
    // Named, and saying through its "shownFile" property what it shows, so that tools outside
    // the program (a test's preloaded probe) can follow the show.
    setObjectName(QStringLiteral("saverWindow"));
    // Stays zero until ScrInit reads the settings, so settingsLoaded() is false before the first
    // tick.
    settings_.delay = 0;
    // Every paintEvent fills the whole window black and then draws screen_, so Qt need not clear
    // it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Mouse moves reach input_ even with no button held.
    setMouseTracking(true);
    // Strong focus lets key presses reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    // A full-screen saver hides the cursor, while a window inside another window keeps it.
    if (!options_.hasParent)
        setCursor(Qt::BlankCursor);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(false);
    // The timer repeats. The first shot comes after firstTickMs, and tick then restarts it with
    // the Delay interval.
    timer_.setSingleShot(false);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    // A small preview never starts the timer, so it never reads settings or changes picture and
    // only paints the still picture.
    if (!options_.smallPreview)
        timer_.start(options_.firstTickMs);
}

SaverWindow::~SaverWindow()
{
    // The transition, music and timer are stopped first. Then a running loading thread is joined,
    // because destroying a joinable std::thread terminates the process.
    StopShow();
    joinLoader();
}

void SaverWindow::joinLoader()
{
    // join on a thread that is not joinable throws, so the thread is joined only when one was
    // started and not yet joined.
    if (loader_.joinable())
        loader_.join();
}

QImage SaverWindow::previewStill()
{
    // paintEvent makes this 139 by 26 picture once and centres it in the preview.
    QImage still(139, 26, QImage::Format_RGB32);
    QPainter p(&still);
    QLinearGradient g(0, 0, 139, 26);
    g.setColorAt(0, QColor(20, 40, 110));
    g.setColorAt(1, QColor(120, 20, 90));
    p.fillRect(still.rect(), g);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(17);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(255, 230, 120));
    p.drawText(still.rect(), Qt::AlignCenter, QStringLiteral("Vistrelle"));
    return still;
}

void SaverWindow::ScrInit()
{
    // loaded_ is set before any check, so an early return for no folders or no files is not
    // retried by later ticks. ShowNextImage then returns at once because the working list stays
    // empty.
    if (loaded_)
        return;
    loaded_ = true;
    // The same store supplies the settings, the picture folders and the sound paths.
    std::unique_ptr<QSettings> store = options_.openSettings();
    settings_ = readSaverSettings(*store);
    folders_ = pictureFolders(*store, settings_);
    chooser_.saveLastImage = settings_.saveLastImage != 0;
    chooser_.rebuildList = settings_.rebuildList != 0;
    // choose increments the index before using it, so the show resumes with the picture after the
    // saved one.
    if (settings_.saveLastImage)
        chooser_.index = settings_.lastImageIndex;
    applyShowCorrections(settings_, options_.displayDepth);
    input_.settings = {settings_.exitMMove, settings_.exitMClick, settings_.exitKClick, settings_.keyCmd, settings_.mouseCmd};
    // Before this return, effects_, W_ and H_ are left unset and the chooser is never built, so no
    // picture is ever shown.
    if (folders_.isEmpty()) {
        host_.showMessage(QStringLiteral("The image folder list hasn't been configured.\nBefore using Vistrelle screen "
                                         "saver you must configure a folder for the images."));
        return;
    }
    // Bit n of EffectEnable switches on effect n. For example, the value 5 (bits 0 and 2) gives
    // effects 0 and 2.
    effects_ = enabledEffects(settings_.effectEnable);
    // Every picture is fitted to the window's size at the first tick. A later resize does not
    // change W_ and H_.
    W_ = width();
    H_ = height();
    const SaverSettings& s = settings_;
    TraceLog("ScrInit: Window Size=%d,%d BitsPixel=%d", W_, H_, options_.displayDepth);
    const std::pair<const char*, int> lines[] = {
        {"Delay", s.delay}, {"Recursive", s.recursive}, {"Random", s.random}, {"Speed", s.speed},
        {"ReduceBig", s.reduceBig}, {"EnlargeSmall", s.enlargeSmall}, {"RandPositions", s.randPositions},
        {"NoTransitions", s.noTransitions}, {"ShowFileName", s.showFileName}, {"ShowFileDate", s.showFileDate},
        {"ShowFileTime", s.showFileTime}, {"SaveLastImage", s.saveLastImage}, {"LastImageIndex", s.lastImageIndex},
        {"FileNameSize", s.fileNameSize}, {"ImgPath Count", int(folders_.size())}, {"ExitMMove", s.exitMMove},
        {"ExitMClick", s.exitMClick}, {"ExitKClick", s.exitKClick}, {"KeyCmd", s.keyCmd}, {"MouseCmd", s.mouseCmd},
        {"RebuildList", s.rebuildList}};
    for (const auto& [name, value] : lines)
        TraceLog("         %s=%d", name, value);
    // An empty scan leaves both lists empty, and the check below catches that.
    chooser_.build();
    if (chooser_.working().isEmpty()) {
        host_.showMessage(QStringLiteral("Can't find any file to show in the configured folder list !"));
        return;
    }
    // Music: only the first window plays.
    QStringList soundFolders;
    if (!options_.noSound) {
        musicChooser_.random = s.sndRandom != 0;
        musicChooser_.saveLastSound = s.saveLastSound != 0;
        if (s.saveLastSound)
            musicChooser_.index = s.lastSoundIndex;
        // The SndPaths list is used when it has entries. The single SoundsPath is used only when
        // that list is empty.
        soundFolders = readPathList(*store, "SndPaths");
        if (soundFolders.isEmpty() && !s.soundsPath.isEmpty())
            soundFolders.push_back(s.soundsPath);
        if (!soundFolders.isEmpty()) {
            TraceLog("BuildSndList");
            musicChooser_.setList(scanFolders(soundFolders,
                                              musicPatterns(s.includeMid, s.includeWav, s.includeMP3, s.includeWMA),
                                              s.sndRecursive != 0,
                                              [](const QString& f) { TraceLog("         SndPath=%s", qPrintable(f)); }));
        }
    }
    TraceLog("         bNoSounds=%d", int(options_.noSound));
    TraceLog("         bForceMCI=%d", s.sndUseMCI);
    TraceLog("         SndRecursive=%d", s.sndRecursive);
    TraceLog("         SndRandom=%d", s.sndRandom);
    TraceLog("         SndPath Count=%d", int(soundFolders.size()));
    TraceLog("         PlayMid=%d", s.includeMid);
    TraceLog("         PlayWav=%d", s.includeWav);
    TraceLog("         PlayMP3=%d", s.includeMP3);
    TraceLog("         PlayWMA=%d", s.includeWMA);
    TraceLog("         Sound Count=%d", int(musicChooser_.working().size()));
    if (!musicChooser_.working().isEmpty()) {
        // Music is created only when files were found, and playNext starts the first one.
        music_ = std::make_unique<SaverMusic>(musicChooser_, options_.makeBackend());
        music_->playNext();
    }
}

void SaverWindow::tick()
{
    // inTimer_ keeps a nested tick from running while this one is still in progress. Once closing
    // starts, ticks do nothing.
    if (inTimer_ || closing_ || host_.closing())
        return;
    inTimer_ = true;
    ScrInit();
    if (!paused_)
        ShowNextImage(false);
    // After the first shot, the timer fires every Delay seconds with a minimum of one. For
    // example, Delay 5 gives 5000 ms, and Delay 0 gives 1000 ms.
    timer_.start(std::max(settings_.delay, 1) * 1000);
    // Each tick lets the music check whether to move to the next file.
    if (music_)
        music_->check();
    inTimer_ = false;
}

void SaverWindow::ChangeImage(bool back)
{
    // The one-hour interval keeps the timer quiet while the change starts. Restarting with Delay
    // afterwards means the next automatic change comes a full Delay after this one.
    timer_.start(3600000);
    ShowNextImage(back);
    timer_.start(std::max(settings_.delay, 1) * 1000);
}

void SaverWindow::UserCmd(int cmd)
{
    switch (cmd) {
    // Command 1 toggles pause. Resuming shows a new picture at once, and unknown commands are
    // ignored.
    case 1:
        paused_ = !paused_;
        TraceLog("UserCmd, paused=%d", int(paused_));
        if (!paused_)
            ChangeImage(false);
        break;
    case 2:
        TraceLog("UserCmd, Change, paused=%d", int(paused_));
        ChangeImage(false);
        break;
    case 3:
        TraceLog("UserCmd, Back");
        ChangeImage(true);
        break;
    default:
        break;
    }
}

void SaverWindow::ShowNextImage(bool back)
{
    // Returns while a change is running, before ScrInit has run, or when there is nothing to show.
    // Each case leaves inChange_ as it was.
    if (inChange_ || !loaded_ || chooser_.working().isEmpty())
        return;
    inChange_ = true;
    // The previous loader has already posted its result, so joining it here frees loader_ for the
    // new thread.
    joinLoader();
    // On a display of 8 bits or less, the screen is blanked before the load.
    if (options_.displayDepth <= 8 && !screen_.isNull()) {
        screen_.fill(Qt::black);
        update();
    }
    auto change = std::make_shared<Change>();
    change->display = display_;  // kept when every load fails
    // Settings and size are copied so that the loading thread reads no window member except the
    // chooser and the random source.
    const SaverSettings settings = settings_;
    const int W = W_, H = H_;
    // While the change runs, the chooser is the loading thread's.
    loader_ = std::thread([this, change, settings, W, H, back] {
        CBitmapEx display;
        // Each LoadNewBitmap call picks another file, so a run of unreadable files is skipped. The
        // picture stays empty only if all twelve tries fail.
        for (int attempt = 0; attempt < 12 && display.isEmpty(); ++attempt)
            LoadNewBitmap(chooser_, settings, W, H, back, display, random_);
        if (!display.isEmpty())
            change->display = std::move(display);
        // The result goes back to the GUI thread by a queued call. finishChange joins this thread
        // before it uses anything else.
        QMetaObject::invokeMethod(this, [this, change] { finishChange(change); }, Qt::QueuedConnection);
    });
}

void SaverWindow::finishChange(std::shared_ptr<Change> change)
{
    joinLoader();
    // exchange takes any index the chooser saved during the change and resets the slot, where -2
    // means none was saved. The settings file is therefore written on the GUI thread.
    const int index = savedIndex_.exchange(-2);
    if (index != -2)
        if (auto store = options_.openSettings())
            writeSettingInt(*store, "LastImageIndex", index);
    display_ = std::move(change->display);
    // When the saver is closing, no transition starts. The change only ends, so inChange_ does not
    // stay set.
    if (closing_ || host_.closing()) {
        inChange_ = false;
        return;
    }
    // A transition is used when NoTransitions is 0.
    ShowBitmap(settings_.noTransitions == 0);
}

void SaverWindow::ShowBitmap(bool withEffect)
{
    // An empty picture ends the change and leaves the screen as it was.
    if (display_.isEmpty()) {
        TraceLog("ShowBitmap: Bitmap Empty !");
        inChange_ = false;
        return;
    }
    // screen_ is created and blackened at the first show or when the size changes. Otherwise it
    // still holds the previous picture, which is the transition's starting image.
    if (screen_.size() != QSize(W_, H_)) {
        screen_ = QImage(W_, H_, QImage::Format_RGB32);
        screen_.fill(Qt::black);
    }
    // The player draws into screen_ and reports each changed area for repainting. It calls
    // finishShow at the end, so inChange_ stays set for the whole transition.
    if (withEffect && !effects_.empty()) {
        const int effect = PickEffect(effects_, random_);
        TraceLog("ShowBitmap: Effect %d", effect);
        player_.start(planTransition(effect, W_, H_, settings_.speed, false), display_, screen_,
                      [this](const QRect& area) { update(area); }, [this](bool) { finishShow(); });
        return;
    }
    finishShow();
}

void SaverWindow::finishShow()
{
    {
        QPainter painter(&screen_);
        // Drawing the whole picture leaves screen_ in its final state whether or not a transition
        // ran.
        display_.DrawWhole(painter, QRect(0, 0, W_, H_), kDrawForeground);
    }
    // The caption is painted into screen_ itself, so it stays until the next picture covers it.
    if (settings_.showFileName || settings_.showFileDate) {
        const QString path = chooser_.current();
        drawCaption(screen_, captionText(settings_, path, fileTimes(path)), settings_);
    }
    update();
    // The change ends only here, after the picture and caption are in screen_.
    inChange_ = false;
    setProperty("shownFile", chooser_.current());
    if (shown)
        shown(chooser_.current());
}

void SaverWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (options_.smallPreview) {
        // The still picture is made once and shared by every preview window.
        static const QImage still = previewStill();
        painter.drawImage((width() - still.width()) / 2, (height() - still.height()) / 2, still);
        return;
    }
    if (!screen_.isNull())
        painter.drawImage(0, 0, screen_);
}

bool SaverWindow::VerifyPassword()
{
    // A nested call returns false.
    if (inPassword_)
        return false;
    inPassword_ = true;
    // The desktop's own locker asks for the password; a window inside another one (a preview)
    // never ends by input.
    const bool answer = !options_.hasParent;
    inPassword_ = false;
    return answer;
}

void SaverWindow::RequestClose()
{
    // gate_ decides first, calling VerifyPassword when needed. When it refuses, the window stays
    // open and nothing else happens.
    if (!gate_.request([this] { return VerifyPassword(); }))
        return;
    // With ExitSetWallpaper, the picture on screen becomes the wallpaper.
    if (settings_.exitSetWallpaper)
        SetWallpaper(display_);
    // The host's flag is set before closeAllWindows, so each window's closeEvent sees it and
    // accepts instead of asking again.
    host_.setClosing();
    closing_ = true;
    host_.closeAllWindows();
}

void SaverWindow::act(InputAction action)
{
    // The broadcast actions reach every window through the host, while ChangeHere changes only
    // this window.
    switch (action) {
    case InputAction::None:
        break;
    case InputAction::RequestClose:
        RequestClose();
        break;
    case InputAction::BroadcastPause:
        host_.broadcastUserCmd(1);
        break;
    case InputAction::BroadcastNext:
        host_.broadcastUserCmd(2);
        break;
    case InputAction::BroadcastBack:
        host_.broadcastUserCmd(3);
        break;
    case InputAction::ChangeHere:
        TraceLog("RButtonDown, Change, paused=%d", int(paused_));
        ChangeImage(false);
        break;
    }
}

void SaverWindow::mouseMoveEvent(QMouseEvent* event)
{
    // The global position keeps the coordinates independent of which window got the move.
    const QPoint p = event->globalPosition().toPoint();
    act(input_.mouseMove(p.x(), p.y()));
}

void SaverWindow::mousePressEvent(QMouseEvent* event)
{
    switch (event->button()) {
    case Qt::LeftButton:
        act(input_.mouseButton(MouseButton::Left));
        break;
    case Qt::RightButton:
        act(input_.mouseButton(MouseButton::Right));
        break;
    case Qt::MiddleButton:
        act(input_.mouseButton(MouseButton::Middle));
        break;
    default:
        break;
    }
}

void SaverWindow::keyPressEvent(QKeyEvent* event)
{
    // Keys outside the mapped ones become Other and are still passed to input_, which decides what
    // they do.
    SaverKey key = SaverKey::Other;
    switch (event->key()) {
    case Qt::Key_Space:
        key = SaverKey::Space;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        key = SaverKey::Enter;
        break;
    case Qt::Key_Backspace:
        key = SaverKey::Backspace;
        break;
    case Qt::Key_Left:
        key = SaverKey::Left;
        break;
    default:
        break;
    }
    // The key is traced only when KeyCmd is set.
    if (settings_.keyCmd)
        TraceLog("OnKeyDown, Key=0x%x, Flags=0x%x", unsigned(event->key()), unsigned(event->nativeScanCode()));
    act(input_.key(key));
}

void SaverWindow::keyReleaseEvent(QKeyEvent*) {}

void SaverWindow::closeEvent(QCloseEvent* event)
{
    // A small preview, or a window closed while the host is already closing, goes straight to
    // StopShow and accepts.
    if (!options_.smallPreview && !host_.closing()) {
        // The window manager's close is a request like any other input: it ends the saver
        // only past the grace time, and then every window closes.
        event->ignore();
        RequestClose();
        return;
    }
    StopShow();
    event->accept();
}

void SaverWindow::StopShow()
{
    // Stops the transition, then the music, then the timer, so no further tick starts a change.
    player_.stop();
    if (music_)
        music_->stop();
    timer_.stop();
}

} // namespace vistrelle
