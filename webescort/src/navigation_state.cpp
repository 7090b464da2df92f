/*
 * Keeps the shared-browsing state. On the controller each navigation the browser reports becomes a
 * (frame, address) record kept beside a frame table of tree paths, and the list is published. A
 * follower refuses navigations it did not ask for and replays a received list one record per
 * completed page. requested_ remembers the addresses the library itself loaded, so the browser's
 * later request for each is let through once. beforeNavigate and documentComplete are the browser
 * events that drive the rest.
 */
#include "navigation_state.h"

#include "wescort_module.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kvo::wescort {

namespace {

// Index of the path's terminating zero, which is the frame's depth; a path with no zero keeps the
// caller's depth.
int firstZero(const std::array<uint8_t, kFramePathSize>& path, int otherwise)
{
    for (int i = 0; i < kFramePathSize; ++i)
        if (path[i] == 0)
            return i;
    return otherwise;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool endsWith(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Names are cut to 99 bytes, the same cut WebUrlRecord::make applies, so table names compare equal
// to record frames when records are removed by frame.
std::string cutName(std::string_view name) { return std::string(name.substr(0, kFrameNameField - 1)); }

} // namespace

bool loadableFromPeer(std::string_view address, std::string_view startPage)
{
    std::string lower(address.substr(0, 8));
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return startsWith(lower, "http://") || startsWith(lower, "https://") || (!startPage.empty() && address == startPage);
}

NavigationState::NavigationState(WescortModule& module, BrowserPort& browser, UrlPublisher& publisher)
    : module_(module), browser_(browser), publisher_(publisher)
{
}

bool NavigationState::takeRequested(std::string_view address)
{
    const auto found = std::find(requested_.begin(), requested_.end(), address);
    if (found == requested_.end())
        return false;
    requested_.erase(found);
    return true;
}

// The deque keeps the 8 newest requests: a ninth drops the oldest, so a load the browser never
// asks about does not stay.
void NavigationState::loadRequested(std::string_view frameName, std::string_view address)
{
    requested_.push_back(browser_.navigate(frameName, address));
    while (requested_.size() > kRequestedLoads)
        requested_.pop_front();
}

bool NavigationState::beforeNavigate(std::string_view address, std::string_view targetFrame)
{
    const bool requested = takeRequested(address);
    // A follower refuses unless a library load is under way or this address was requested; the
    // controller never refuses.
    const bool cancel = !module_.controller && !programNavigating_ && !requested;
    // The first navigation after the current page completed starts a new batch, and its address
    // becomes the current page that documentComplete waits for.
    if (batchStart_) {
        module_.currentPage = std::string(address);
        batchStart_ = false;
    }
    // Recorded even when the navigation is refused.
    recordNavigation(targetFrame, address);
    return cancel;
}

void NavigationState::documentComplete(std::string_view address)
{
    programNavigating_ = false;
    // Only the current page's completion advances a running replay and opens a new batch; any
    // completion ends programNavigating_.
    if (address == module_.currentPage) {
        if (replayRunning_)
            replayUrlList();
        batchStart_ = true;
    }
}

void NavigationState::navigateTo(std::string_view address)
{
    programNavigating_ = true;
    loadRequested({}, address);
}

void NavigationState::showAddress(std::string_view address)
{
    // The browser's own error and information pages keep the address the user knows.
    if (startsWith(address, "res"))
        return;
    shown_ = std::string(address);
    browser_.showAddress(shown_);
}

void NavigationState::recordNavigation(std::string_view frameName, std::string_view address)
{
    FrameRecord entry;
    entry.name = cutName(frameName);
    bool record = false;
    // An empty frame name is a top-level load: both tables restart with path [1], depth 1 and
    // counter 0, and the address goes to the URL box.
    if (frameName.empty()) {
        frames_.clear();
        navigation_.clear();
        entry.path[0] = 1;
        record = true;
        frameDepth_ = 1;
        frameCounter_ = 0;
        showAddress(address);
    }
    // A name already in the table marks a navigation of a known frame and is what gets recorded; a
    // name seen for the first time only joins the frame table.
    if (!frames_.empty()) {
        const auto found = std::find_if(frames_.begin(), frames_.end(),
                                        [&](const FrameRecord& f) { return f.name == entry.name; });
        // A known frame's path becomes the current one, its depth the position of that path's
        // zero, and the counter restarts for the frames under it.
        if (found != frames_.end()) {
            record = true;
            currentPath_ = found->path;
            frameCounter_ = 0;
            frameDepth_ = firstZero(currentPath_, frameDepth_);
            // The frame's descendants go, and with them what was loaded into them.
            const int depth = std::min(frameDepth_, kFramePathSize - 1);
            std::vector<FrameRecord> kept;
            for (FrameRecord& f : frames_) {
                // A descendant shares the first depth bytes and has a non-zero byte at depth: with
                // currentPath_ [1,2], [1,2,1] goes while [1,2] itself and [1,3] stay.
                const bool descendant = std::equal(f.path.begin(), f.path.begin() + depth, currentPath_.begin())
                    && f.path[size_t(depth)] != 0;
                if (!descendant) {
                    kept.push_back(std::move(f));
                    continue;
                }
                // What was loaded into a removed frame is dropped from the list by name.
                std::erase_if(navigation_, [&](const WebUrlRecord& r) { return r.frame() == f.name; });
            }
            frames_ = std::move(kept);
        }
        // While currentPath_ is all zero, new entries hang under the table's first entry, the
        // top-level [1]; after a top-level load a new frame thus gets [1,1], then [1,2].
        entry.path = currentPath_[0] != 0 || frames_.empty() ? currentPath_ : frames_.front().path;
        ++frameCounter_;
        // The depth index is clamped to 9, the path's last byte.
        entry.path[size_t(std::min(frameDepth_, kFramePathSize - 1))] = uint8_t(frameCounter_);
    }
    frames_.push_back(entry);
    if (record) {
        // Only top-level loads and known frames reach the list and the peers.
        navigation_.push_back(WebUrlRecord::make(frameName, address));
        publishUrlList();
    }
}

void NavigationState::publishUrlList()
{
    // Only a controller with at least one record publishes.
    if (!module_.controller || navigation_.empty())
        return;
    WebUrlRecord& first = navigation_.front();
    // Nothing is sent while the top-level record is one of the browser's own res pages.
    if (startsWith(first.address(), "res"))
        return;
    // The start page lies in every member's own folder: the marker stands for it.
    if (endsWith(first.address(), kStartPageFile))
        std::memcpy(first.frameName, kStartPageMarker, kStartPageMarkerLength);
    publisher_.sendUrlList(navigation_, false, {});
}

void NavigationState::startReplay()
{
    // With nothing received (the dialog clears the list for a controller) the member loads its own
    // current page instead of replaying.
    if (module_.received.empty()) {
        replayRunning_ = false;
        navigateTo(module_.currentPage);
        return;
    }
    replayRunning_ = true;
    // Records already in this member's list count as loaded, so the replay skips them.
    replayDone_ = navigation_;
    replayUrlList();
}

void NavigationState::replayUrlList()
{
    programNavigating_ = true;
    const UrlList list = module_.received;
    // A list led by the start-page marker is not replayed at all.
    if (!list.empty() && list.front().frame() == kStartPageMarker) {
        // Each member shows his own start page.
        replayRunning_ = false;
        navigateTo(module_.currentPage);
        return;
    }
    // Each call loads at most one new record and returns; the current page's next completion calls
    // again, and a call that finds no new record ends the replay.
    for (const WebUrlRecord& r : list) {
        if (std::find(replayDone_.begin(), replayDone_.end(), r) != replayDone_.end())
            continue;
        replayDone_.push_back(r);
        // A refused address is still marked done, so it is reported once and the walk moves on to
        // the next record.
        if (!loadableFromPeer(r.address(), module_.defaultPage)) {
            browser_.refuseAddress(r.address());
            continue;
        }
        browser_.leaveDrawModeForReplay();
        loadRequested(r.frame(), r.address());
        return;
    }
    // Once every record is done, the received list becomes this member's own list.
    navigation_ = list;
    replayRunning_ = false;
    programNavigating_ = false;
}

} // namespace kvo::wescort
