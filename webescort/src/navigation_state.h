#pragma once
// Shared browsing: how the controller's navigations become a list of (frame, address) records
// and how a follower's browser loads the same pages from the list it received. The browser and
// the window are ports, so the algorithms run on recorded event sequences without a browser.
// Owner: the user-interface thread.
#include "escort_packets.h"

#include <array>
#include <deque>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvo::wescort {

struct WescortModule;

inline constexpr int kFramePathSize = 10;

// A frame's place in the frame tree as a run of non-zero ordinals ended by a zero: [1] is the
// top-level document, [1,2] its second frame.
struct FrameRecord {
    std::array<uint8_t, kFramePathSize> path{};
    std::string name; // at most kFrameNameField - 1 bytes
};

class BrowserPort {
public:
    virtual ~BrowserPort() = default;
    // Loads the address into the named frame; an empty name is the top-level document. Returns
    // the address as the browser will name it when it asks whether to navigate.
    virtual std::string navigate(std::string_view frameName, std::string_view address) = 0;
    // The URL box shows this address.
    virtual void showAddress(std::string_view address) = 0;
    // A replay step is about to load a page: Draw Mode ends here without telling the peers.
    virtual void leaveDrawModeForReplay() = 0;
    // A peer's list named an address this member will not load (neither http nor https).
    virtual void refuseAddress(std::string_view address) = 0;
};

// Whether an address from a peer may be loaded: http and https only, or the start page.
bool loadableFromPeer(std::string_view address, std::string_view startPage);

class UrlPublisher {
public:
    virtual ~UrlPublisher() = default;
    virtual int sendUrlList(const UrlList& list, bool toOne, std::string_view userId) = 0;
};

class NavigationState {
public:
    NavigationState(WescortModule& module, BrowserPort& browser, UrlPublisher& publisher);

    // The browser is about to navigate; true when it must refuse (a follower's own navigation).
    // The attempt is recorded whether refused or not.
    bool beforeNavigate(std::string_view address, std::string_view targetFrame);
    // Whether the library asked the browser to load this address and the browser has not yet
    // asked about it; the answer is given once.
    bool takeRequested(std::string_view address);
    void documentComplete(std::string_view address);

    void navigateTo(std::string_view address);
    void showAddress(std::string_view address);
    void recordNavigation(std::string_view frameName, std::string_view address);
    void publishUrlList();
    void startReplay();
    void replayUrlList();

    const UrlList& navigationList() const { return navigation_; }
    const std::vector<FrameRecord>& frameTable() const { return frames_; }
    bool programNavigating() const { return programNavigating_; }
    bool replayRunning() const { return replayRunning_; }
    const std::string& shownAddress() const { return shown_; }
    // The URL box was given a new text by the user.
    void setShownAddress(std::string address) { shown_ = std::move(address); }

private:
    static constexpr std::size_t kRequestedLoads = 8;
    void loadRequested(std::string_view frameName, std::string_view address);

    WescortModule& module_;
    BrowserPort& browser_;
    UrlPublisher& publisher_;
    bool batchStart_ = true;
    UrlList navigation_;
    std::vector<FrameRecord> frames_;
    int frameDepth_ = 1;
    int frameCounter_ = 0;
    std::array<uint8_t, kFramePathSize> currentPath_{};
    UrlList replayDone_;
    bool programNavigating_ = false;
    // Loads the library asked for whose navigation request has not come yet. The browser asks
    // after the call that loads returns, and a page completing in between ends what the
    // library is doing; these stay the library's own all the same. A few at most: a load
    // whose request never comes is forgotten as newer ones are asked for.
    std::deque<std::string> requested_;
    bool replayRunning_ = false;
    std::string shown_;
};

} // namespace kvo::wescort
