/*
 * FakeKernel stands in for the kernel port. A test fills its public fields, drives the code under
 * test, then inspects what was recorded. Each put appends a copy of its bytes to sent and its
 * selective-send info to sendInfos, then returns putResult. take hands out the prepared incoming
 * bytes and private flag. aliases copies out table.
 */
#pragma once
// What the text chat's tests share: a peer kernel that keeps what is put and hands out what a
// test lays ready.
#include "text_manager.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kvo::text {

struct FakeKernel : TextKernelPort {
    std::vector<std::vector<uint8_t>> sent;
    std::vector<uint8_t> incoming;
    int incomingPrivate = 0;
    PeerAliasTable table{};
    int putResult = 1;
    int slotCount = MAX_REMOTE_CLIENTS;
    KvoHWnd managerWindow = 0;
    std::vector<SelectiveSendInfo> sendInfos;

    int maxRemoteClientCount() override { return slotCount; }
    void setManagerWindow(KvoHWnd window) override { managerWindow = window; }
    int put(const void* data, int length, const SelectiveSendInfo* info) override
    {
        // A null info is stored as a default value, so sendInfos stays index-aligned with sent.
        sendInfos.push_back(info ? *info : SelectiveSendInfo{});
        auto p = static_cast<const uint8_t*>(data);
        sent.emplace_back(p, p + length);
        return putResult;
    }
    int take(int, void* buffer, unsigned* length, int* privateFlag) override
    {
        // At most 4096 bytes are copied, but *length reports the full incoming size, so the
        // reported length can exceed what was copied. incoming is never cleared, so each call
        // returns the same bytes, and 0 comes back only while it is empty.
        std::memcpy(buffer, incoming.data(), std::min<std::size_t>(incoming.size(), 4096));
        *length = static_cast<unsigned>(incoming.size());
        *privateFlag = incomingPrivate;
        return incoming.empty() ? 0 : 1;
    }
    int aliases(PeerAliasTable* out) override
    {
        *out = table;
        return 1;
    }
};

} // namespace kvo::text
