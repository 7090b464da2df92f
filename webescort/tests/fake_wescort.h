/*
 * Test doubles for the escort's ports. FakeKernel keeps each packet put, together with its send
 * info, and serves per-slot queues of incoming packets. RecordingBrowser logs navigations, shown
 * addresses, refusals and published lists, and accepts everything.
 */
#pragma once
// Fakes of the web escort's ports: a peer kernel that keeps what is put and hands out queued
// messages, a browser that records navigations, and a window that records what reaches it.
#include "navigation_state.h"
#include "wescort_manager.h"
#include "wescort_module.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace kvo::wescort::test {

struct FakeKernel : WescortKernelPort {
    // Reported as the remote client count; a test may change it.
    int maxClients = 9;
    KvoHWnd manager = 0;
    std::vector<std::vector<uint8_t>> sent;
    std::vector<SelectiveSendInfo> sentTo;
    std::map<int, std::deque<std::vector<uint8_t>>> inbox;
    std::map<int, std::string> ids;

    int maxRemoteClientCount() override { return maxClients; }
    void setManagerWindow(KvoHWnd window) override { manager = window; }
    // A packet over 4096 bytes returns 0 and is left out of both sent and sentTo, which keeps the
    // two vectors index-aligned.
    int put(const void* data, int length, const SelectiveSendInfo* info) override
    {
        if (length > 4096)
            return 0;
        auto* p = static_cast<const uint8_t*>(data);
        sent.emplace_back(p, p + length);
        sentTo.push_back(*info);
        return 1;
    }
    // Copies the oldest queued packet whole with no size check, so the caller's buffer must be big
    // enough to hold it. An empty queue reports length 0 and returns 0.
    int take(int slot, void* buffer, unsigned* length, int* privateFlag) override
    {
        *privateFlag = 0;
        auto& q = inbox[slot];
        if (q.empty()) {
            *length = 0;
            return 0;
        }
        std::copy(q.front().begin(), q.front().end(), static_cast<uint8_t*>(buffer));
        *length = unsigned(q.front().size());
        q.pop_front();
        return 1;
    }
    // An unknown slot yields an empty id and is added to the map.
    std::string userId(int slot) override { return ids[slot]; }
};

struct RecordingBrowser : BrowserPort, UrlPublisher {
    std::vector<std::pair<std::string, std::string>> navigations; // (frame, address)
    std::vector<std::string> shown;
    std::vector<UrlList> published;
    int drawModeLeft = 0;

    // Hands back the requested address unchanged as the one loaded.
    std::string navigate(std::string_view frame, std::string_view address) override
    {
        navigations.emplace_back(frame, address);
        return std::string(address);
    }
    void showAddress(std::string_view address) override { shown.emplace_back(address); }
    void leaveDrawModeForReplay() override { ++drawModeLeft; }
    std::vector<std::string> refused;
    void refuseAddress(std::string_view address) override { refused.emplace_back(address); }
    // Always returns 1 and ignores the single-user flag and the id.
    int sendUrlList(const UrlList& list, bool, std::string_view) override
    {
        published.push_back(list);
        return 1;
    }
};

} // namespace kvo::wescort::test
