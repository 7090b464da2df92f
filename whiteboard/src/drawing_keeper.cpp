#include "drawing_keeper.h"

#include "board_recovery.h"

#include "kvo/debug.h"
#include "kvo/ini.h"
#include "kvo/program_end.h"
#include "kvo/prompter.h"

#include "kvo/wave_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace kvo::wboard {

namespace {

constexpr const char* kUnkept = "the drawing the room emptied";
constexpr const char* kKeeperSection = "Whiteboard";
constexpr const char* kHeldEndKey = "Held Drawing Notice";
constexpr std::size_t kWritesWaiting = 2;
// The words of a record the next start reads from a further folder are never longer.
constexpr std::size_t kLongestRecord = 64 * 1024;

std::string joinPaths(const std::vector<std::string>& files)
{
    std::string where;
    for (std::size_t i = 0; i < files.size(); ++i)
        where += (i == 0 ? "" : i + 1 == files.size() ? " and " : ", ") + files[i];
    return where;
}

std::string reasonOf(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return "the disk was full";
    case EACCES:
    case EPERM:
    case EROFS:
        return "no folder would let kavuno write there";
    case 0:
        return "no folder took the file";
    default:
        return std::string("the disk refused it: ") + std::strerror(error);
    }
}

std::string objectsText(int count) { return std::to_string(count) + (count == 1 ? " object" : " objects"); }

// What the end could not write of one file: how many objects, and the file that holds how many
// others of them, written before.
struct Lost {
    int objects = 0;
    std::string earlierPath;
    int earlier = 0;
};

// What the next start tells of the end's writing.
std::string endText(const std::vector<std::string>& kept, const std::vector<Lost>& lost, int error)
{
    std::string text;
    if (!kept.empty())
        text = "When kavuno last ended, drawing of yours that the room had emptied from your whiteboard was "
               "still waiting to be written; it was kept in " +
               joinPaths(kept) + ".";
    int count = 0;
    std::vector<std::string> earlier;
    for (const Lost& l : lost) {
        count += l.objects;
        if (l.earlier > 0)
            earlier.push_back(objectsText(l.earlier) + " in " + l.earlierPath);
    }
    if (count > 0)
        text += std::string(text.empty() ? "" : " ") + "When kavuno last ended, " + objectsText(count) +
                " of your unsaved drawing that the room had emptied from your whiteboard could not be written to "
                "any folder (" +
                reasonOf(error) + "), so " + (count == 1 ? "it was" : "they were") + " lost.";
    if (!earlier.empty())
        text += " The rest of that drawing was written before: " + joinPaths(earlier) + ".";
    return text;
}

// The record of the words in a further folder, named after the settings file it stands for.
std::string recordPath(const std::string& folder, const std::string& settingsPath)
{
    uint64_t hash = 1469598103934665603ull; // FNV-1a: the same name at every start
    for (const unsigned char c : settingsPath)
        hash = (hash ^ c) * 1099511628211ull;
    char name[64];
    std::snprintf(name, sizeof name, "held-drawing-%016llx.txt", static_cast<unsigned long long>(hash));
    return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
}

} // namespace

std::string emptiedNoticeText(const std::vector<std::string>& written, const std::string& current, bool held)
{
    // Every file begun since the user was last told is named, so none goes unseen.
    std::vector<std::string> files = written;
    if (held && !current.empty() && std::find(files.begin(), files.end(), current) == files.end())
        files.push_back(current);
    const std::string where = joinPaths(files);
    const std::string head = "The room emptied pages of your whiteboard. ";
    if (!held)
        return head + "Your unsaved drawing was kept in " + where + ".";
    if (files.empty())
        return head + "Your unsaved drawing could not be written to a file yet; it is held until it can be.";
    return head + "Part of your unsaved drawing was kept in " + where +
           "; the rest could not be written yet and is held until it can be.";
}

DrawingKeeper::DrawingKeeper(const Clock& clock, KeptDrawing::WriteFile write)
    : clock_(clock), kept_(MAX_PAGE_OBJECTS, std::move(write))
{
    retry_.setSingleShot(true);
    QObject::connect(&retry_, &QTimer::timeout, [this] { pump(); });
    spacing_.setSingleShot(true);
    QObject::connect(&spacing_, &QTimer::timeout, [this] { update(); });
    QObject::connect(&check_, &QTimer::timeout, [this] { checkToldFiles(); });
}

DrawingKeeper::~DrawingKeeper()
{
    queue_.reset();
    if (!ended_)
        markUnkeptAtEnd(kUnkept, false);
}

KeptDrawing::NewFilePlace DrawingKeeper::placeOf(const Place& place)
{
    return [place](const std::function<bool(const std::string&)>& write) {
        return keepRecoveredBoard(place.savePath, place.folders, write);
    };
}

void DrawingKeeper::keep(std::span<const OwnWorkPage> work, PictureFolder* pictures, Place place)
{
    if (ended_ || !kept_.add(work, pictures))
        return;
    place_ = std::move(place);
    // Written at once while the disk takes what it is given; after a refusal it joins what is
    // held and waits for the back-off with it: a member who clears after every stroke would
    // otherwise have the full disk tried at her pace.
    pump();
}

void DrawingKeeper::tryNow()
{
    retry_.stop();
    pump(true);
}

bool DrawingKeeper::holding() const { return writing_ || kept_.holding(); }

bool DrawingKeeper::held() const { return retryMs_ != 0 && kept_.holding(); }

void DrawingKeeper::markUnkept() { markUnkeptAtEnd(kUnkept, holding()); }

void DrawingKeeper::pump(bool bypassBackOff)
{
    if (ended_ || writing_)
        return markUnkept();
    if (retryMs_ != 0 && !bypassBackOff) {
        // Whatever woke the keeper, the disk is tried again only once the back-off has passed.
        const uint32_t since = clock_.now() - refusedAt_;
        if (since < retryMs_) {
            if (!retry_.isActive())
                retry_.start(int(retryMs_ - since));
            return markUnkept();
        }
    }
    retry_.stop();
    std::optional<KeptDrawing::Write> write = kept_.nextWrite();
    if (!write)
        return markUnkept();
    if (!queue_)
        queue_ = std::make_unique<BackgroundQueue>("kvo-board-keep", kWritesWaiting);
    const bool posted = queue_->post([this, shared = shared_, write = std::move(*write), writeFile = kept_.writeFile(),
                                      place = placeOf(place_)](const BackgroundQueue::Stopped&) -> BackgroundQueue::Done {
        KeptDrawing::Written result;
        {
            std::lock_guard lock(shared->writing);
            // The end wrote it already, on its own thread.
            if (shared->ended)
                return {};
            result = KeptDrawing::perform(write, writeFile, place);
            shared->result = result;
        }
        return [this, result] { written(result); };
    });
    // Not taken (the program is ending): the end writes it.
    writing_ = posted;
    markUnkept();
}

void DrawingKeeper::written(const KeptDrawing::Written& result)
{
    writing_ = false;
    {
        std::lock_guard lock(shared_->writing);
        shared_->result.reset();
    }
    if (ended_)
        return;
    kept_.finish(result);
    if (result.ok) {
        retryMs_ = 0;
        const auto same = [&](const Named& n) { return n.path == result.path; };
        if (auto at = std::find_if(named_.begin(), named_.end(), same); at != named_.end())
            at->identity = result.identity;
        else
            named_.push_back({result.path, result.identity});
        // Written over by this keeper, not by anyone else: what was told of it still holds.
        for (Named& told : toldFiles_)
            if (told.path == result.path)
                told.identity = result.identity;
    } else {
        const uint32_t first = intervalMs(kHeldRetry), longest = std::max(first, intervalMs(kHeldRetryLongest));
        retryMs_ = retryMs_ == 0 ? first : std::min(longest, retryMs_ * 2);
        refusedAt_ = clock_.now();
        retry_.start(int(retryMs_));
        debugOutput("whiteboard: drawing the room emptied could not be written (%s); tried again in %u ms\n",
                    std::strerror(result.error), retryMs_);
    }
    if (!result.gone.empty())
        std::erase_if(named_, [&](const Named& n) { return n.path == result.gone; });
    update();
    pump();
}

void DrawingKeeper::update()
{
    if (ended_)
        return;
    const auto stands = [](const Named& n) { return n.identity && fileIdentity(n.path) == n.identity; };
    std::vector<std::string> files;
    for (const Named& n : named_)
        if (stands(n))
            files.push_back(n.path);
    // Held: the disk refused the last write, and waits for the timer. A keeping still being
    // written is not held.
    const bool held = retryMs_ != 0 && kept_.holding();
    if (files.empty() && !held)
        return; // nothing new to say
    const std::string text = emptiedNoticeText(files, kept_.path(), held);
    if (text == toldText_) {
        spacing_.stop();
        return;
    }
    // What the standing words say is no longer so: they are replaced now.
    const bool untrue = told_ && ((toldHeld_ && !held) || !std::all_of(toldFiles_.begin(), toldFiles_.end(), stands));
    const uint32_t now = clock_.now();
    const uint32_t spacing = intervalMs(kEmptiedNoticeSpacing);
    if (told_ && !untrue && now - toldAt_ < spacing) {
        // New words wait for the spacing, then say how things stand then.
        if (!spacing_.isActive())
            spacing_.start(int(spacing - (now - toldAt_)) + 1);
        return;
    }
    spacing_.stop();
    toldFiles_.clear();
    for (const Named& n : named_)
        if (stands(n))
            toldFiles_.push_back(n);
    toldText_ = text;
    toldHeld_ = held;
    told_ = true;
    toldAt_ = now;
    named_.clear();
    tell(text);
}

void DrawingKeeper::tell(const std::string& text)
{
    debugOutput("whiteboard: %s\n", text.c_str());
    // One notice stands for it: its words are the ones that hold now. Told beside whatever is
    // open: the room's messages came from outside and wait for no answer.
    boxes_.closeAll();
    boxes_.show({"board-emptied", {}, text, "kavuno", MB_OK | MB_ICONINFORMATION, {}});
    if (!toldFiles_.empty())
        check_.start(int(intervalMs(kToldFileCheck)));
}

void DrawingKeeper::checkToldFiles()
{
    // Only while the notice stands: once read, what it said was so when he read it.
    if (ended_ || toldFiles_.empty() || boxes_.open() + boxes_.waiting() == 0) {
        check_.stop();
        return;
    }
    if (checking_ || !queue_)
        return;
    std::vector<Named> told = toldFiles_;
    checking_ = queue_->post([this, told](const BackgroundQueue::Stopped&) -> BackgroundQueue::Done {
        std::vector<std::string> gone;
        for (const Named& n : told)
            if (fileIdentity(n.path) != n.identity)
                gone.push_back(n.path);
        return [this, gone] {
            checking_ = false;
            if (ended_)
                return;
            bool reopened = false;
            for (const std::string& path : gone)
                reopened = kept_.reopen(path) || reopened;
            if (reopened)
                pump();
        };
    });
}

std::string DrawingKeeper::heldAtQuitText(const EndPlaces& places) const
{
    std::string where = "where it was to go";
    if (!kept_.path().empty())
        where = "to " + kept_.path();
    else if (!place_.savePath.empty())
        where = "beside " + place_.savePath;
    else if (!place_.folders.empty())
        where = "in " + place_.folders.front();
    std::string text = "Part of your unsaved drawing that the room emptied from your whiteboard (" +
                       objectsText(kept_.heldObjects()) +
                       ") could not be written to a file yet and is held until it can be. If kavuno ends now, it "
                       "tries once more to write it " +
                       where + "; ";
    if (!places.folders.empty())
        text += "where the disk still refuses it, it is written in the first of " + joinPaths(places.folders) +
                " that takes it; ";
    return text + "what no folder takes is lost. The next start tells you where it went.";
}

void DrawingKeeper::end(const EndPlaces& places)
{
    if (ended_)
        return;
    ended_ = true;
    retry_.stop();
    spacing_.stop();
    std::optional<KeptDrawing::Written> late;
    // A write under way is waited for, but not for ever: a hung disk must not hold the end.
    std::unique_lock lock(shared_->writing, std::defer_lock);
    const bool waited = lock.try_lock_for(std::chrono::milliseconds(intervalMs(kHeldEndWait)));
    if (waited) {
        shared_->ended = true;
        late.swap(shared_->result);
        lock.unlock();
    }
    if (late)
        kept_.finish(*late);
    writing_ = false;
    std::vector<std::string> keptNow;
    std::vector<Lost> lost;
    int error = 0;
    const KeptDrawing::NewFilePlace own = placeOf(place_), aside = placeOf(Place{{}, places.folders});
    for (const KeptDrawing::Write& write : kept_.pendingWrites()) {
        // Where a write still hangs, its place is not tried again: that would hang as well.
        KeptDrawing::Written result{write.file, write.generation, false, write.path, std::nullopt, {}, 0, {}};
        if (waited)
            result = KeptDrawing::perform(write, kept_.writeFile(), own);
        if (!result.ok && !places.folders.empty()) {
            KeptDrawing::Write elsewhere = write;
            elsewhere.path.clear();
            elsewhere.identity.reset();
            const KeptDrawing::Written there = KeptDrawing::perform(elsewhere, kept_.writeFile(), aside);
            if (there.ok)
                result = there;
            else
                result.error = result.error ? result.error : there.error;
        }
        if (result.ok) {
            keptNow.push_back(result.path);
        } else {
            // What the file it was to go to holds already, as written before, is not lost.
            const bool stands = waited && result.gone.empty() && !write.path.empty() && write.identity &&
                                fileIdentity(write.path) == write.identity;
            const int earlier = stands ? write.onDisk : 0;
            lost.push_back({write.objects - earlier, write.path, earlier});
            error = result.error;
        }
        kept_.finish(result);
    }
    if (!keptNow.empty() || !lost.empty()) {
        std::string words = endText(keptNow, lost, error);
        const std::string owed = owedHeldDrawingNotice(places.settingsPath, places.recordFolders);
        if (!owed.empty())
            words = owed + " " + words;
        bool recorded = writeProfileString(kKeeperSection, kHeldEndKey, words, places.settingsPath);
        // The settings file takes nothing: the words go where the next start looks as well.
        for (std::size_t i = 0; !recorded && i < places.recordFolders.size(); ++i) {
            const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(words.data()), words.size());
            recorded = kept_.writeFile()(recordPath(places.recordFolders[i], places.settingsPath), bytes, true);
        }
        if (!recorded)
            std::fprintf(stderr, "kavuno: %s\n", words.c_str()); // no disk takes anything: the log says it
        debugOutput("whiteboard: %s\n", words.c_str());
    }
    // What no folder took stays unkept: the program's exit status says so.
    markUnkeptAtEnd(kUnkept, !lost.empty());
}

std::string owedHeldDrawingNotice(const std::string& settingsPath, const std::vector<std::string>& recordFolders)
{
    std::string words = getProfileString(kKeeperSection, kHeldEndKey, "", settingsPath);
    for (const std::string& folder : recordFolders) {
        // A record that is not such words (someone else's file, or far too long) is not told.
        const std::optional<std::vector<uint8_t>> record = readWholeFile(recordPath(folder, settingsPath));
        if (!record || record->empty() || record->size() > kLongestRecord)
            continue;
        const std::string text(record->begin(), record->end());
        if (text.rfind("When kavuno last ended, ", 0) != 0 || text.find('\0') != std::string::npos)
            continue;
        words += (words.empty() ? "" : " ") + text;
    }
    return words;
}

void heldDrawingNoticeRead(const std::string& settingsPath, const std::vector<std::string>& recordFolders)
{
    writeProfileString(kKeeperSection, kHeldEndKey, std::nullopt, settingsPath);
    for (const std::string& folder : recordFolders)
        std::remove(recordPath(folder, settingsPath).c_str());
}

} // namespace kvo::wboard
