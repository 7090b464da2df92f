#pragma once
// The program's keeper of the user's drawing that the room's messages emptied from his pages
// (kept_drawing.h): it outlives the board's window. Each keeping returns at once; the files are
// written, and synced, on a thread of their own, one write at a time. What the disk refuses is
// held and tried again on a timer of its own, backing off, until the disk takes it: a keeping
// that comes meanwhile joins what is held and waits for the timer with it, however many come;
// only the board's close and the program's end try at once. At the end, what is still held is
// written where it was to go or, failing that, in the first further folder that takes it (the
// program's own, then folders on other disks); the end waits only so long for a write under way
// (a hung network share). What the end wrote, and what no folder took, with the file that holds
// what was written of it before, is recorded for the next start in the settings file, or where
// that takes nothing, in a further folder; the next start tells the user. What was lost stays
// marked unkept (kvo/program_end.h), so that the exit status says so.
//
// One notice tells the user where his drawing is, worked out anew from what stands whenever it
// changes: the files written since he was last told (those no longer as written, saved over or
// removed, left out) and whether part is held. New words wait for the spacing; words that stood
// and are no longer true (held, then written; a file named that was saved over) are replaced at
// once. A new notice takes the place of the one still standing. While one stands, the files it
// names are looked at now and then (off the window's thread): what one that was saved over or
// removed held is written to a new file, and the notice says so. Owner: the user-interface
// thread.
#include "kept_drawing.h"

#include "kvo/background_queue.h"
#include "kvo/clock.h"
#include "kvo/outside_boxes.h"

#include <QTimer>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kvo::wboard {

// How seldom the user is told that the room emptied pages holding his unsaved drawing.
inline constexpr Interval kEmptiedNoticeSpacing{"wboard.emptied_notice_spacing", 60000};
// How soon a keeping the disk refused is tried again; each refusal doubles it, up to the longest.
inline constexpr Interval kHeldRetry{"wboard.held_retry", 1000};
inline constexpr Interval kHeldRetryLongest{"wboard.held_retry_longest", 8000};
// How long the program's end waits for a write under way before it writes what is held
// elsewhere: a disk that hangs must not hold the end.
inline constexpr Interval kHeldEndWait{"wboard.held_end_wait", 500};
// How long the start's notices wait for the user's first window to be active, so as to stand
// clear of it.
inline constexpr Interval kStartNoticeWait{"wboard.start_notice_wait", 3000};
// How often the files a standing notice names are looked at, so that one saved over or removed
// meanwhile is not left named as holding the drawing.
inline constexpr Interval kToldFileCheck{"wboard.told_file_check", 5000};

// The notice's words: the files named (current: the file that takes the next keeping), and
// whether part is held unwritten.
std::string emptiedNoticeText(const std::vector<std::string>& written, const std::string& current, bool held);

class DrawingKeeper {
public:
    // Where new files go: beside the board's file when it has one, else in the first folder
    // that takes it.
    struct Place {
        std::string savePath;
        std::vector<std::string> folders;
    };

    // Where the end writes what its own place refuses, and where it records what the next start
    // tells.
    struct EndPlaces {
        std::vector<std::string> folders; // tried in turn
        std::string settingsPath;
        std::vector<std::string> recordFolders; // where the settings file takes nothing, in turn
    };

    // clock: the back-off's steps are measured on it; the timer only wakes the keeper.
    explicit DrawingKeeper(const Clock& clock, KeptDrawing::WriteFile write = writeWholeFile);
    ~DrawingKeeper();
    DrawingKeeper(const DrawingKeeper&) = delete;
    DrawingKeeper& operator=(const DrawingKeeper&) = delete;

    // Adds the pages' objects to what is kept and has them written; returns at once.
    void keep(std::span<const OwnWorkPage> work, PictureFolder* pictures, Place place);
    // Tries what is held now, without waiting for the timer (the board closes).
    void tryNow();
    // Something kept is not on the disk yet (or a write is under way).
    bool holding() const;
    // Part is held because the disk refused it: what the notice says is "held until it can be".
    bool held() const;
    // What becomes of what is held if the program ends now, in words for the user who quits.
    std::string heldAtQuitText(const EndPlaces& places) const;
    // The program's end, on its thread: no loop runs; a write under way is waited for at most
    // kHeldEndWait. What is held is written, where its own place does not take it (or hangs)
    // to the first of places.folders that takes it; what was written now, or could not be, is
    // recorded for the next start. Later keepings are not taken.
    void end(const EndPlaces& places);

private:
    struct Shared {
        std::timed_mutex writing; // held while a write runs
        std::optional<KeptDrawing::Written> result; // guarded by writing: done, not yet taken
        bool ended = false;                         // guarded by writing: the end wrote it all
    };
    static KeptDrawing::NewFilePlace placeOf(const Place& place);
    // bypassBackOff: the board's close, which tries at once whatever the back-off.
    void pump(bool bypassBackOff = false);
    void written(const KeptDrawing::Written& result);
    void update();
    void tell(const std::string& text);
    void markUnkept();
    void checkToldFiles();

    const Clock& clock_;
    KeptDrawing kept_;
    Place place_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    bool writing_ = false;
    bool ended_ = false;
    uint32_t retryMs_ = 0; // the wait after the last refusal; 0 while nothing was refused
    uint32_t refusedAt_ = 0; // on clock_, when the last refusal came back
    QTimer retry_;

    // The notice.
    struct Named {
        std::string path;
        std::optional<FileIdentity> identity;
    };
    std::vector<Named> named_; // written since the user was last told
    std::vector<Named> toldFiles_;
    std::string toldText_;
    bool toldHeld_ = false;
    bool told_ = false;
    uint32_t toldAt_ = 0;
    QTimer spacing_;
    QTimer check_;
    bool checking_ = false;
    OutsideBoxes boxes_;

    // Last: it goes first, so no result reaches the members above once they are gone.
    std::unique_ptr<BackgroundQueue> queue_;
};

// The words the next start tells, recorded at the end in the settings file or in a record in
// one of recordFolders; empty when none is owed. Owed until the user has read them.
std::string owedHeldDrawingNotice(const std::string& settingsPath, const std::vector<std::string>& recordFolders);
void heldDrawingNoticeRead(const std::string& settingsPath, const std::vector<std::string>& recordFolders);

} // namespace kvo::wboard
